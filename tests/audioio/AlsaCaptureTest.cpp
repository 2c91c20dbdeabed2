/*
 * Checks the capture device the playback tests rely on. A child process plays an interleaved
 * stereo float ramp through a plain PortAudio stream. The parent reads back the captured frames,
 * which must match the ramp exactly after the leading silence. Values the child writes into the
 * shared record are read by the parent. A second test sets up no device and expects PortAudio to
 * report no default output.
 */
#include "support/AlsaCapture.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <atomic>
#include <cstdlib>

// The capture device itself: what a plain PortAudio stream plays must come
// back sample for sample, so the playback tests can trust what they read.
namespace {

struct RampRecord {
    std::atomic<int> callbacks{0};
    std::atomic<long> framesPlayed{0};
    // Starts at -2, which is neither a device index nor paNoDevice (-1), so reading paNoDevice
    // proves the child wrote it.
    int defaultDevice = -2;
};

// Frames are numbered from 1, so the ramp's left sample is never zero and cannot be mistaken for
// silence; with 256-frame blocks the first callback writes 1..256 left and -1..-256 right, the
// second starts at 257.
int rampCallback(const void *, void *output, unsigned long frames,
                 const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *data)
{
    auto *record = static_cast<RampRecord *>(data);
    auto *out = static_cast<float *>(output);
    const long first = record->framesPlayed.load();
    for (unsigned long i = 0; i < frames; ++i) {
        const long frame = first + long(i) + 1;
        out[2 * i] = float(frame);
        out[2 * i + 1] = -float(frame);
    }
    record->framesPlayed += long(frames);
    ++record->callbacks;
    return paContinue;
}

} // namespace

TEST(AlsaCapture, ReadsBackExactlyWhatAStreamPlayed)
{
    TestSupport::AlsaCapture alsa;
    TestSupport::SharedRecord<RampRecord> record;
    const int status = alsa.runInChild([&]() {
        if (Pa_Initialize() != paNoError) return 2;
        PaStreamParameters params{Pa_GetDefaultOutputDevice(), 2, paFloat32, 0.1, nullptr};
        PaStream *stream = nullptr;
        if (Pa_OpenStream(&stream, nullptr, &params, 44100, 256, paNoFlag, rampCallback, &*record) != paNoError) return 3;
        if (Pa_StartStream(stream) != paNoError) return 4;
        // Twenty callbacks of 256 frames give the 20 * 256 frames the checks below require.
        const bool played = TestSupport::AlsaCapture::waitFor([&]() { return record->callbacks.load() >= 20; });
        Pa_CloseStream(stream);
        Pa_Terminate();
        return played ? 0 : 5;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();

    const std::vector<float> frames = alsa.captured();
    ASSERT_GE(frames.size(), size_t(2 * 20 * 256));
    // The stream starts with the silence PortAudio primes the device with;
    // from the first sample of the ramp on, every frame is there in order.
    size_t start = 0;
    while (start < frames.size() && frames[start] == 0.0f) start += 2;
    // Fails if every captured frame is silent.
    ASSERT_LT(start, frames.size());
    for (size_t i = 0; i < start; ++i) ASSERT_EQ(frames[i], 0.0f);
    const size_t played = (frames.size() - start) / 2;
    EXPECT_GE(played, size_t(20 * 256));
    for (size_t k = 0; k < played; ++k) {
        // The k-th frame after the silence must be ramp value k + 1, so any dropped or repeated
        // frame fails here.
        ASSERT_EQ(frames[start + 2 * k], float(k + 1)) << "frame " << k;
        ASSERT_EQ(frames[start + 2 * k + 1], -float(k + 1)) << "frame " << k;
    }
}

TEST(AlsaCapture, NoDeviceSetUpLeavesPortAudioWithoutAnOutput)
{
    TestSupport::AlsaCapture alsa(TestSupport::AlsaCapture::Device::None);
    TestSupport::SharedRecord<RampRecord> record;
    const int status = alsa.runInChild([&]() {
        if (Pa_Initialize() != paNoError) return 2;
        record->defaultDevice = Pa_GetDefaultOutputDevice();
        Pa_Terminate();
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(record->defaultDevice, paNoDevice);
}
