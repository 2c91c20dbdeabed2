/*
 * Tests the onset-detection curves. Each curve takes one chunk's magnitude spectrum (float or
 * double, or as real and imaginary parts) plus a hop, and returns one value. The percussive,
 * spectral-difference and compound curves also keep the previous chunk as history. Most tests use
 * the 44100 Hz, 2048-point parameters in cd, whose curves read up to bin 743, and feed uniform or
 * hand-built spectra so each expected value can be worked out by hand. For the curves with
 * history, the order of calls is part of what a test checks, and reset() or a size change must
 * clear that history. The last tests run every curve together through non-finite input, heap
 * counting and factory lookup, and check that the two-spectra forms valueAfter, valueOf and
 * valueFromMembers give the running values bit for bit.
 */
#include "dsp/AudioCurveBuilder.h"
#include "dsp/CompoundAudioCurve.h"
#include "dsp/ConstantAudioCurve.h"
#include "dsp/FFT.h"
#include "dsp/HighFrequencyAudioCurve.h"
#include "dsp/PercussiveAudioCurve.h"
#include "dsp/SilentAudioCurve.h"
#include "dsp/SpectralDifferenceAudioCurve.h"

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Vortel;

namespace {

// 743 comes from the rule the LastBin cases below expect: 16000 × 2048 / 44100 = 743.04, rounded
// down.
const AudioCurveCalculator::Parameters cd(44100, 2048); // last bin 743
// A real spectrum of size N has bins 0 to N/2 inclusive, so 1025 here; arrays of this length also
// hold the bins above the last bin, which the curves must ignore.
const int cdBins = 2048 / 2 + 1;

std::vector<float> floats(int n, float v) { return std::vector<float>(size_t(n), v); }
std::vector<double> doubles(int n, double v) { return std::vector<double>(size_t(n), v); }

// Both precision forms of a curve on the same magnitudes, on two fresh
// curves made by `make`.
template <typename Make>
void expectBothForms(Make make, const std::vector<float> &mag, double expected, double tolerance = 0)
{
    // Two curves rather than one, because the curves with history would otherwise treat the float
    // call's magnitudes as the chunk before the double call, and the second value would differ.
    auto f = make();
    auto d = make();
    const std::vector<double> wide(mag.begin(), mag.end());
    // 256 goes in the hop position; the tone test further down passes its own hop, 512, there.
    EXPECT_NEAR(f->curveValueFloat(mag.data(), 256), expected, tolerance);
    EXPECT_NEAR(d->curveValueDouble(wide.data(), 256), expected, tolerance);
}

} // namespace

struct LastBinCase {
    int rate, fftSize, lastBin;
};

// Each case gives a rate, an FFT size and the last bin the curve must report for them.
class LastBin : public ::testing::TestWithParam<LastBinCase> {};

TEST_P(LastBin, ReachesSixteenKilohertzWithinTheSpectrum)
{
    const auto c = GetParam();
    ConstantAudioCurve curve(AudioCurveCalculator::Parameters(c.rate, c.fftSize));
    EXPECT_EQ(curve.getLastBin(), c.lastBin);

    // The setters recompute it.
    ConstantAudioCurve other(AudioCurveCalculator::Parameters(1000, 16));
    other.setSampleRate(c.rate);
    other.setFftSize(c.fftSize);
    EXPECT_EQ(other.getLastBin(), c.lastBin);
}

// The cases trace the rule floor(16000 × size / rate), capped at size / 2. 48000 and 2048 give
// 682.67, so 682. 8000 and 1024 give 2048, capped at 512. 48000 and 262144 give 87381.33, so
// 87381. A rate of zero or below gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, LastBin,
                         ::testing::Values(LastBinCase{44100, 2048, 743}, LastBinCase{48000, 2048, 682},
                                           LastBinCase{8000, 1024, 512}, LastBinCase{0, 2048, 0},
                                           LastBinCase{-44100, 2048, 0},
                                           LastBinCase{48000, 262144, 87381}));

TEST(AudioCurves, ConstantCurveIsOne)
{
    // Magnitude 3 in every bin, yet the expected value is exactly 1, so the constant curve ignores
    // its input.
    expectBothForms([] { return std::make_unique<ConstantAudioCurve>(cd); }, floats(cdBins, 3.f), 1.0);
}

TEST(AudioCurves, HighFrequencyOfUnitMagnitudesIsTheTriangularNumberOfTheLastBin)
{
    // With every magnitude 1, the high-frequency value is the sum of k × 1 over bins 0 to 743, and
    // bin 0 adds nothing: 743 × 744 / 2 = 276396.
    const double l = 743;
    expectBothForms([] { return std::make_unique<HighFrequencyAudioCurve>(cd); },
                    floats(cdBins, 1.f), l * (l + 1) / 2);

    // From real and imaginary parts: |3 + 4i| = 5.
    HighFrequencyAudioCurve curve(cd);
    const auto re = doubles(cdBins, 3.0), im = doubles(cdBins, 4.0);
    EXPECT_EQ(curve.curveValueFromParts(re.data(), im.data(), 256), 5 * l * (l + 1) / 2);
    // The complex form takes interleaved pairs, real then imaginary, so 2 × 1025 doubles.
    std::vector<double> complex;
    for (int i = 0; i < cdBins; ++i) {
        complex.push_back(3.0);
        complex.push_back(4.0);
    }
    EXPECT_EQ(curve.curveValueFromComplex(complex.data(), 256), 5 * l * (l + 1) / 2);
    EXPECT_STREQ(curve.unitText(), "Vbin");
}

TEST(AudioCurves, PercussiveCountsBinsRisingByThreeDecibels)
{
    // The value is the share of counted bins whose magnitude rose more than 3 dB, which is a
    // factor of 10^(3/20) ≈ 1.4125, since the last chunk. With equal bins it can only be 0 or 1.
    // Each call becomes the history for the next, so the steps below depend on their order.
    for (bool useDouble : {false, true}) {
        SCOPED_TRACE(useDouble ? "double" : "float");
        PercussiveAudioCurve curve(cd);
        auto value = [&](float level) {
            const auto f = floats(cdBins, level);
            const std::vector<double> d(f.begin(), f.end());
            return useDouble ? curve.curveValueDouble(d.data(), 256)
                             : double(curve.curveValueFloat(f.data(), 256));
        };
        // The first call compares against a history of nothing, so even 0.5 counts as a rise in
        // every bin.
        EXPECT_EQ(value(0.5f), 1.0) << "right after construction every bin rises";
        EXPECT_EQ(value(0.5f), 0.0) << "the same chunk again";
        EXPECT_EQ(value(0.7f), 0.0) << "x1.4 is just under 3 dB";
        EXPECT_EQ(value(1.0f), 1.0) << "x1.43 is over it";
        EXPECT_EQ(value(1e-8f), 0.0) << "nothing above 1e-8: no bin is non-zero";
        EXPECT_EQ(value(1e-6f), 1.0) << "after a near-zero chunk any level rises";
        curve.reset();
        EXPECT_EQ(value(1e-6f), 1.0) << "after a reset as after construction";
    }
    PercussiveAudioCurve curve(cd);
    EXPECT_STREQ(curve.unitText(), "bin/total");
}

// The parts form compares powers, re² + im², so the 3 dB threshold is a power factor of 10^0.3 ≈
// 1.995.
TEST(AudioCurves, PercussiveFromPartsComparesPowers)
{
    PercussiveAudioCurve curve(cd);
    auto re = doubles(cdBins, 1.0), im = doubles(cdBins, 0.0);
    EXPECT_EQ(curve.curveValueFromParts(re.data(), im.data(), 256), 1.0);
    // Power x1.9 is under 3 dB (x1.995), x2.1 over it.
    for (double &v : re) v = std::sqrt(1.9);
    EXPECT_EQ(curve.curveValueFromParts(re.data(), im.data(), 256), 0.0);
    // This compares against the √1.9 chunk just before it, not the first one: power 1.9 × 2.1 =
    // 3.99 over 1.9 is a factor of 2.1, above 1.995.
    for (double &v : re) v = std::sqrt(1.9 * 2.1);
    EXPECT_EQ(curve.curveValueFromParts(re.data(), im.data(), 256), 1.0);
}

// A pure tone in float samples: away from the partial its spectrum holds
// only the rounding pattern of the samples, far below the partial and
// changing from chunk to chunk (counted, it reads as 0.5 to 0.8). Only the
// lowest bins, where the tone's mirror image beats with it about 80 dB
// down, may still come and go.
TEST(AudioCurves, PercussiveSeesNoOnsetsInAPureFloatTone)
{
    const int fftSize = 2048, hop = 512, bins = fftSize / 2 + 1;
    FFT fft(fftSize);
    // 40 hops plus a full frame, so chunk 39's window, starting at 39 × 512, still ends inside the
    // samples.
    std::vector<float> tone(size_t(hop * 40 + fftSize));
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0));
    }
    for (bool useDouble : {false, true}) {
        SCOPED_TRACE(useDouble ? "double" : "float");
        PercussiveAudioCurve curve(AudioCurveCalculator::Parameters(44100, fftSize));
        std::vector<double> frame(static_cast<size_t>(fftSize)), mag(static_cast<size_t>(bins));
        for (int chunk = 0; chunk < 40; ++chunk) {
            for (int i = 0; i < fftSize; ++i) {
                // A Hann window, which keeps the tone's energy near its partial instead of
                // spreading leakage into every bin.
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / fftSize);
                frame[size_t(i)] = w * double(tone[size_t(chunk * hop + i)]);
            }
            // forwardMagnitude fills bins 0 to fftSize/2; the float form then gets a narrowed copy
            // of the same magnitudes.
            fft.forwardMagnitude(frame.data(), mag.data());
            const std::vector<float> magF(mag.begin(), mag.end());
            const double v = useDouble ? curve.curveValueDouble(mag.data(), hop)
                                       : double(curve.curveValueFloat(magF.data(), hop));
            if (chunk == 0) EXPECT_EQ(v, 1.0) << "the tone's first chunk is its onset";
            else EXPECT_LT(v, 0.1) << "chunk " << chunk;
        }
    }
}

// The cut lies 120 dB below the loudest bin, in magnitude and in power; a
// bin below it counts neither in that chunk nor as the base of a rise. A bin
// with a level of its own rises only within 80 dB of the loudest.
TEST(AudioCurves, PercussiveCountsNothingMoreThan120DecibelsDown)
{
    // 120 dB down is a magnitude ratio of 1e-6 and a power ratio of 1e-12. 80 dB down is a
    // magnitude ratio of 1e-4. The parts form passes the magnitudes as real parts with zero
    // imaginary parts, so its powers are their squares.
    const int bins = cdBins;
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form == 0 ? "float" : form == 1 ? "double" : "parts");
        PercussiveAudioCurve curve(cd);
        // Bin 1 stays at 100 in every call, so it never rises after the first call. Each call's
        // other bins are compared with the previous call's, so the six expectations below form one
        // sequence.
        auto value = [&](double relative) {
            // Bin 1 is the loudest; every other bin sits `relative` below it.
            std::vector<double> d(size_t(bins), 100.0 * relative);
            d[1] = 100.0;
            const std::vector<float> f(d.begin(), d.end());
            const std::vector<double> zeros(size_t(bins), 0.0);
            return form == 0 ? double(curve.curveValueFloat(f.data(), 256))
                 : form == 1 ? curve.curveValueDouble(d.data(), 256)
                             : curve.curveValueFromParts(d.data(), zeros.data(), 256);
        };
        // Read from the curve itself, so the expected share follows whatever last bin cd gives.
        const int counted = curve.getLastBin();
        EXPECT_EQ(value(1.2e-6), 1.0) << "just above the cut every bin rises";
        EXPECT_EQ(value(0.5e-6), 0.0);
        EXPECT_EQ(value(0.9e-6), 0.0) << "a rise below the cut is no rise";
        EXPECT_EQ(value(1.5e-6), 0.0) << "nor is a rise from below it";
        EXPECT_EQ(value(3e-6), 0.0) << "nor a rise more than 80 dB down";
        // Coming from 3e-6, a level of 2e-4 is a rise in every counted bin except bin 1. With the
        // last bin at 743 the expected share is 742 / 743.
        EXPECT_NEAR(value(2e-4), double(counted - 1) / counted, 1e-7) << "within 80 dB bins rise";
    }
}

TEST(AudioCurves, PercussiveFollowsANewFftSize)
{
    PercussiveAudioCurve curve(cd);
    // 16000 × 4096 / 44100 = 1486.1, so 1486. The history must be rebuilt for the larger size,
    // which is why the next call again sees every bin rise.
    curve.setFftSize(4096);
    EXPECT_EQ(curve.getLastBin(), 1486);
    const auto mag = floats(4096 / 2 + 1, 0.5f);
    EXPECT_EQ(curve.curveValueFloat(mag.data(), 512), 1.f);
    EXPECT_EQ(curve.curveValueFloat(mag.data(), 512), 0.f);
}

TEST(AudioCurves, SilentCurveCountsOneMillionthAsSilence)
{
    // The silent curve returns 1 only when no bin up to the last bin exceeds 1e-6. A value of
    // exactly 1e-6 still counts as silent, 2e-6 in bin 743 does not, and anything in bin 744 is
    // never looked at.
    auto make = [] { return std::make_unique<SilentAudioCurve>(cd); };
    expectBothForms(make, floats(cdBins, 0.f), 1.0);
    expectBothForms(make, floats(cdBins, 1e-6f), 1.0);
    auto loud = floats(cdBins, 0.f);
    loud[743] = 2e-6f;
    expectBothForms(make, loud, 0.0);
    auto aboveLastBin = floats(cdBins, 0.f);
    aboveLastBin[744] = 1.f;
    expectBothForms(make, aboveLastBin, 1.0);
    EXPECT_STREQ(make()->unitText(), "bool");
}

TEST(AudioCurves, SpectralDifferenceMeasuresChangeFromThePreviousChunk)
{
    for (bool useDouble : {false, true}) {
        SCOPED_TRACE(useDouble ? "double" : "float");
        SpectralDifferenceAudioCurve curve(cd);
        auto value = [&](const std::vector<float> &f) {
            const std::vector<double> d(f.begin(), f.end());
            return useDouble ? curve.curveValueDouble(d.data(), 256)
                             : double(curve.curveValueFloat(f.data(), 256));
        };
        std::vector<float> mag = floats(cdBins, 0.f);
        // The sum stops at bin 743 to match the curve's last bin. k % 17 gives a spread of unequal
        // magnitudes instead of one flat level.
        double sum = 0;
        for (int k = 0; k < cdBins; ++k) {
            mag[size_t(k)] = float((k % 17) * 0.25);
            if (k <= 743) sum += mag[size_t(k)];
        }
        EXPECT_NEAR(value(mag), sum, sum * 1e-6) << "after construction: the sum of magnitudes";
        EXPECT_EQ(value(mag), 0.0) << "the same chunk again";

        // 3 against 5 gives sqrt(25 - 9) = 4 per bin.
        value(floats(cdBins, 3.f)); // the history is now 3 in every bin
        // Bins 0 to 743 make 744 bins, each adding √(5² − 3²) = 4.
        EXPECT_NEAR(value(floats(cdBins, 5.f)), 4.0 * 744, 1e-6);

        curve.reset();
        // After a reset the history is empty, so each of the 744 bins adds its own magnitude, 2.
        EXPECT_NEAR(value(floats(cdBins, 2.f)), 2.0 * 744, 1e-6) << "after a reset";
    }
}

TEST(AudioCurves, SpectralDifferenceResizesWithTheLastBin)
{
    // Rate and size changes that raise the last bin must not read past the
    // arrays (the sanitizer build checks).
    SpectralDifferenceAudioCurve curve(AudioCurveCalculator::Parameters(48000, 2048));
    // 16000 × 2048 / 16000 = 2048, capped at 1024, up from 682. Against an empty history the 1025
    // unit bins sum to 1025.
    curve.setSampleRate(16000);
    EXPECT_EQ(curve.getLastBin(), 1024);
    const auto big = floats(1025, 1.f);
    EXPECT_EQ(curve.curveValueFloat(big.data(), 256), 1025.f);

    // 16000 × 8192 / 16000 = 8192, capped at 4096. Had the history of 1s in bins 0 to 1024
    // survived, those bins would add 0 and the sum would be 3072, not 4097.
    curve.setFftSize(8192);
    EXPECT_EQ(curve.getLastBin(), 4096);
    const auto bigger = floats(4097, 1.f);
    EXPECT_EQ(curve.curveValueFloat(bigger.data(), 256), 4097.f) << "the history was forgotten";
    EXPECT_STREQ(curve.unitText(), "V");
}

namespace {

// Magnitudes whose high-frequency value is exactly h: all of it in bin 1.
std::vector<float> withHighFrequency(float h)
{
    auto mag = floats(cdBins, 0.f);
    mag[1] = h;
    return mag;
}

} // namespace

TEST(CompoundAudioCurve, PercussiveTypeReturnsThePercussiveValueAndLeavesTheRestAlone)
{
    // Type 0 must return exactly what a separate percussive curve returns for the same sequence,
    // including the repeated 0.5 and the falls.
    CompoundAudioCurve compound(cd);
    compound.setDetectorType(0);
    PercussiveAudioCurve percussive(cd);
    for (float level : {0.5f, 0.5f, 2.f, 0.1f, 3.f}) {
        const auto mag = floats(cdBins, level);
        EXPECT_EQ(compound.curveValueFloat(mag.data(), 256), percussive.curveValueFloat(mag.data(), 256));
    }

    // The filters and counters were not touched: from here the soft detector
    // behaves as on a new curve.
    compound.setDetectorType(2);
    CompoundAudioCurve fresh(cd);
    fresh.setDetectorType(2);
    // The same sequence on a fresh type-2 curve. Matching values show that the type-0 run left no
    // state behind for type 2.
    for (float h : {0.f, 100.f, 300.f, 600.f, 1000.f, 1500.f, 1500.f, 200.f, 900.f}) {
        const auto mag = withHighFrequency(h);
        EXPECT_EQ(compound.curveValueFloat(mag.data(), 256), fresh.curveValueFloat(mag.data(), 256)) << h;
    }
}

TEST(CompoundAudioCurve, SoftTypeMarksTheEndOfARunOfRises)
{
    for (bool useDouble : {false, true}) {
        SCOPED_TRACE(useDouble ? "double" : "float");
        CompoundAudioCurve curve(cd);
        curve.setDetectorType(2);
        std::vector<double> results;
        auto push = [&](float h) {
            const auto f = withHighFrequency(h);
            const std::vector<double> d(f.begin(), f.end());
            results.push_back(useDouble ? curve.curveValueDouble(d.data(), 256)
                                        : double(curve.curveValueFloat(f.data(), 256)));
        };
        // Chunks 0 to 19 hold zero, chunks 20 to 24 the five rising levels, and chunks 25 and 26
        // stay flat at 1500. The single 0.5 is expected at chunk 25, the first flat chunk.
        for (int i = 0; i < 20; ++i) push(0.f);
        // Rises of 100, 200, ... beat the usual rise by 100 each time; the
        // flat chunk after them is the first where the excess drops.
        for (float h : {100.f, 300.f, 600.f, 1000.f, 1500.f}) push(h);
        push(1500.f);
        push(1500.f);

        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i], i == 25 ? 0.5 : 0.0) << "chunk " << i;
        }
    }
}

TEST(CompoundAudioCurve, SoftTypeNeverGivesAnythingButZeroOrHalf)
{
    CompoundAudioCurve curve(cd);
    curve.setDetectorType(2);
    // A fixed-seed linear congruential sequence, so every run feeds the same 2000 levels, from 0
    // to 999, through bin 1.
    unsigned seed = 12345;
    int halves = 0;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const auto mag = withHighFrequency(float((seed >> 16) % 1000));
        const float v = curve.curveValueFloat(mag.data(), 256);
        ASSERT_TRUE(v == 0.f || v == 0.5f) << v;
        if (v == 0.5f) ++halves;
    }
    // At least one 0.5, so the check cannot pass with a curve that only ever returns 0.
    EXPECT_GT(halves, 0);
}

TEST(CompoundAudioCurve, CompoundTypeLetsAStrongPercussiveOnsetThrough)
{
    CompoundAudioCurve curve(cd);
    // A new compound curve defaults to type 1.
    EXPECT_EQ(curve.getDetectorType(), 1);
    const auto mag = floats(cdBins, 0.5f);
    // Equal magnitudes of 0.5 on a new curve: every bin rises, so the percussive value 1 comes
    // through. The same chunk again gives 0.
    EXPECT_EQ(curve.curveValueFloat(mag.data(), 256), 1.f);
    EXPECT_EQ(curve.curveValueFloat(mag.data(), 256), 0.f);
    curve.reset();
    EXPECT_EQ(curve.curveValueFloat(mag.data(), 256), 1.f) << "the reset reaches the member curves";

    // An unknown type looks at nothing.
    curve.setDetectorType(7);
    const auto loud = floats(cdBins, 50.f);
    EXPECT_EQ(curve.curveValueFloat(loud.data(), 256), 0.f);
}

namespace {

// Eight curves: the five single curves at indices 0 to 4, then compound curves of types 0, 1 and 2
// at indices 5 to 7. The test for non-finite input depends on this order.
std::vector<std::unique_ptr<AudioCurveCalculator>> everyCurve()
{
    std::vector<std::unique_ptr<AudioCurveCalculator>> curves;
    curves.push_back(std::make_unique<ConstantAudioCurve>(cd));
    curves.push_back(std::make_unique<HighFrequencyAudioCurve>(cd));
    curves.push_back(std::make_unique<PercussiveAudioCurve>(cd));
    curves.push_back(std::make_unique<SilentAudioCurve>(cd));
    curves.push_back(std::make_unique<SpectralDifferenceAudioCurve>(cd));
    for (int type : {0, 1, 2}) {
        auto compound = std::make_unique<CompoundAudioCurve>(cd);
        compound->setDetectorType(type);
        curves.push_back(std::move(compound));
    }
    return curves;
}

} // namespace

TEST(AudioCurves, NonFiniteChunksPassWithoutHarmAndTheCurvesRecover)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto dirty = floats(cdBins, 0.3f);
    // Steps of 3, 7 and 11 place NaN, +inf and −inf across the spectrum, some in the same bins,
    // with 0.3 in the rest.
    for (int k = 0; k < cdBins; k += 3) dirty[size_t(k)] = nan;
    for (int k = 1; k < cdBins; k += 7) dirty[size_t(k)] = inf;
    for (int k = 2; k < cdBins; k += 11) dirty[size_t(k)] = -inf;
    const std::vector<double> dirtyWide(dirty.begin(), dirty.end());
    const auto clean = floats(cdBins, 0.3f);
    const std::vector<double> cleanWide(clean.begin(), clean.end());

    auto curves = everyCurve();
    for (size_t c = 0; c < curves.size(); ++c) {
        auto &curve = *curves[c];
        for (int round = 0; round < 30; ++round) {
            // Every fifth round is dirty. Each round feeds the same curve twice, float then
            // double, so a dirty round also becomes the history of the double call and of the next
            // round's float call.
            const bool bad = round % 5 == 0;
            const float f = curve.curveValueFloat(bad ? dirty.data() : clean.data(), 256);
            const double d = curve.curveValueDouble(bad ? dirtyWide.data() : cleanWide.data(), 256);
            // Finiteness is only required in rounds 3 and 4 of each cycle, giving curves with
            // history two clean rounds to recover after a dirty one.
            if (!bad && round % 5 > 2) {
                EXPECT_TRUE(std::isfinite(f)) << "curve " << c << " round " << round;
                EXPECT_TRUE(std::isfinite(d)) << "curve " << c << " round " << round;
            }
            if (c >= 5) {
                // The compound curve's output stays finite throughout.
                EXPECT_TRUE(std::isfinite(f) && std::isfinite(d)) << "curve " << c;
            }
        }
    }
}

TEST(AudioCurves, MagnitudeFormsDoNotAllocate)
{
    auto curves = everyCurve();
    const auto mag = floats(cdBins, 0.25f);
    const auto wide = doubles(cdBins, 0.25);
    // Created only after the curves and inputs exist, so that their setup falls outside what it
    // counts. The calls, including reset, must add nothing.
    TestSupport::HeapCounter counter;
    for (int round = 0; round < 10; ++round) {
        for (auto &curve : curves) {
            curve->curveValueFloat(mag.data(), 256);
            curve->curveValueDouble(wide.data(), 256);
            curve->curveValueFromMagnitudes(wide.data(), 256);
        }
    }
    for (auto &curve : curves) curve->reset();
    EXPECT_EQ(counter.count(), 0);
}

TEST(AudioCurves, EveryCurveIsRegisteredByItsClassNameWithoutTags)
{
    // With no tags registered, a lookup by tag throws UnknownTagException instead of returning a
    // curve.
    auto &factory = AudioCurveFactory::getInstance();
    EXPECT_TRUE(factory.getTags().isEmpty());

    auto build = [&](const char *name) {
        // Wrapped at once so each created curve is deleted, including those that only feed a
        // dynamic_cast.
        return std::unique_ptr<AudioCurveCalculator>(
            factory.create(thingUri(QString("/rdf/vortel/dsp/") + name), cd));
    };
    EXPECT_TRUE(dynamic_cast<CompoundAudioCurve *>(build("CompoundAudioCurve").get()));
    EXPECT_TRUE(dynamic_cast<ConstantAudioCurve *>(build("ConstantAudioCurve").get()));
    EXPECT_TRUE(dynamic_cast<HighFrequencyAudioCurve *>(build("HighFrequencyAudioCurve").get()));
    EXPECT_TRUE(dynamic_cast<PercussiveAudioCurve *>(build("PercussiveAudioCurve").get()));
    EXPECT_TRUE(dynamic_cast<SilentAudioCurve *>(build("SilentAudioCurve").get()));
    EXPECT_TRUE(dynamic_cast<SpectralDifferenceAudioCurve *>(build("SpectralDifferenceAudioCurve").get()));

    // The factory must pass cd through to the curve unchanged.
    const auto built = build("SpectralDifferenceAudioCurve");
    EXPECT_EQ(built->getSampleRate(), 44100);
    EXPECT_EQ(built->getFftSize(), 2048);
    EXPECT_THROW(build("NoSuchCurve"), UnknownThingException);
    EXPECT_THROW(factory.createFor("", cd), UnknownTagException);
}

// The study values chunks on several threads from each chunk's spectrum and
// the one before it, and hands the history the last spectrum of a run: the
// values must be the running curve's bit for bit, through silence, quiet
// bins, bins that vanish and return, and a run of chunks after remember().
TEST(AudioCurveFromTwoSpectra, GivesTheRunningCurvesValues)
{
    std::vector<std::vector<float>> chunks;
    uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed over 2^24, so a value in [0, 1).
        return float(seed >> 8) / float(1 << 24);
    };
    for (int k = 0; k < 40; ++k) {
        std::vector<float> mag(size_t(cdBins), 0.f);
        // Chunks 4, 13, 22 and 31 are all zero. Chunks where k is a multiple of 5 are quiet, at
        // level 1e-7. The rest use level 1, 2 or 3.
        if (k % 9 != 4) {
            const float level = k % 5 == 0 ? 1e-7f : 1.f + float(k % 3);
            for (auto &m : mag) {
                const float r = random();
                // Some bins silent, some far below the loudest, the rest at
                // levels that rise and fall by more and less than 3 dB.
                m = r < 0.1f ? 0.f : r < 0.2f ? level * 1e-9f : level * (0.2f + r);
            }
        }
        chunks.push_back(mag);
    }

    PercussiveAudioCurve percussive(cd), percussiveSplit(cd);
    SpectralDifferenceAudioCurve difference(cd), differenceSplit(cd);
    HighFrequencyAudioCurve highFrequency(cd);
    // The loop skips the split curves at k == 0, so chunk 0 goes through their running form here
    // to match the running curves' start.
    percussiveSplit.curveValueFloat(chunks[0].data(), 256);
    differenceSplit.curveValueFloat(chunks[0].data(), 256);
    for (size_t k = 0; k < chunks.size(); ++k) {
        const float p = percussive.curveValueFloat(chunks[k].data(), 256);
        const float d = difference.curveValueFloat(chunks[k].data(), 256);
        const float h = highFrequency.curveValueFloat(chunks[k].data(), 256);
        EXPECT_EQ(highFrequency.valueOf(chunks[k].data()), h) << k;
        if (k == 0) continue;
        // valueAfter is given both spectra directly, so its value must not depend on what the
        // curve has seen before.
        EXPECT_EQ(percussive.valueAfter(chunks[k - 1].data(), chunks[k].data()), p) << k;
        EXPECT_EQ(difference.valueAfter(chunks[k - 1].data(), chunks[k].data()), d) << k;
        // Every seventh chunk the split curves take the running form again
        // from the remembered history.
        if (k % 7 == 0) {
            EXPECT_EQ(percussiveSplit.curveValueFloat(chunks[k].data(), 256), p) << k;
            EXPECT_EQ(differenceSplit.curveValueFloat(chunks[k].data(), 256), d) << k;
        } else {
            percussiveSplit.remember(chunks[k].data());
            differenceSplit.remember(chunks[k].data());
        }
    }

    // The phase-reset curve from its members' values, each detector type;
    // its history is handed over only at the end of each run.
    for (int type : { 0, 1, 2 }) {
        CompoundAudioCurve running(cd), split(cd);
        running.setDetectorType(type);
        split.setDetectorType(type);
        for (size_t k = 0; k < chunks.size(); ++k) {
            const float *mag = chunks[k].data();
            const float expected = running.curveValueFloat(mag, 256);
            if (k % 7 == 0) {
                // Chunk k − 1 is the last chunk of the run just valued from the members, and is
                // handed over before the running form takes chunk k. At k == 0 there is no earlier
                // chunk, and a fresh split matches a fresh running curve.
                if (k > 0) split.remember(chunks[k - 1].data());
                EXPECT_EQ(split.curveValueFloat(mag, 256), expected) << type << ", " << k;
            } else {
                // Each member is asked separately: the percussive curve from the two spectra, the
                // high-frequency curve from the current one, and the compound curve then combines
                // the two values.
                const float p = split.percussiveCurve().valueAfter(chunks[k - 1].data(), mag);
                const float h = split.highFrequencyCurve().valueOf(mag);
                EXPECT_EQ(split.valueFromMembers(p, h), expected) << type << ", " << k;
            }
        }
    }
}
