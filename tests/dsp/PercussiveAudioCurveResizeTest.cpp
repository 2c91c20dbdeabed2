#include "dsp/PercussiveAudioCurve.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vortel;

namespace {

std::vector<double> spectrum(int fftSize, double level)
{
    std::vector<double> mag(size_t(fftSize / 2 + 1));
    for (size_t k = 0; k < mag.size(); ++k) mag[k] = level * (1.0 + 0.001 * double(k % 7));
    return mag;
}

// The real-time stretcher moves the size between its pre-built FFT sizes from
// the audio thread: going back to a size no larger than the largest one seen
// reuses the history, and a resized curve starts from silence like a new one.
TEST(PercussiveAudioCurveResize, ReusesItsHistoryAndStartsAfresh)
{
    PercussiveAudioCurve curve({ 44100, 2048 });
    const auto big = spectrum(4096, 0.5);
    curve.setFftSize(4096);
    curve.curveValueDouble(big.data(), 512);
    {
        TestSupport::HeapCounter counter;
        curve.setFftSize(1024);
        curve.setFftSize(2048);
        curve.setFftSize(4096);
        EXPECT_EQ(counter.count(), 0);
    }
    for (int size : { 1024, 2048, 4096 }) {
        const auto mag = spectrum(size, 0.5);
        curve.setFftSize(size);
        curve.curveValueDouble(mag.data(), 256);
        curve.setFftSize(size);
        PercussiveAudioCurve fresh({ 44100, size });
        const auto louder = spectrum(size, 1.0);
        EXPECT_EQ(curve.curveValueDouble(louder.data(), 256),
                  fresh.curveValueDouble(louder.data(), 256)) << "size " << size;
    }
}

} // namespace
