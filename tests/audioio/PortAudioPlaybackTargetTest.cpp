#include "audioio/AudioFactory.h"
#include "audioio/PortAudioPlaybackTarget.h"
#include "audioio/SystemPlaybackTarget.h"

#include "ScriptedSource.h"
#include "platform/VectorOps.h"
#include "support/AlsaCapture.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"

#include <QMetaObject>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// Playback through a real PortAudio stream on the private ALSA capture
// device: each test plays in a child process and reads back what was played.
using AudioTest::ScriptedSource;
using AudioTest::Signal;
using AudioTest::SourceRecord;
using TestSupport::AlsaCapture;

namespace {

struct DeviceRecord {
    SourceRecord source;
    std::atomic<bool> created{false};
    std::atomic<bool> ready{false};
    std::atomic<double> streamTime{-1.0};
    std::atomic<long> heapCalls{-1};
    std::atomic<int> mainThreadDenormalsAreZero{-1};
    std::atomic<int> callbackDenormalsAreZero{-1};
};

struct SourceSetUp {
    int rate;
    int channels;
    Signal signal;
};

// Index of the first frame that is not silent: PortAudio primes the device
// with silence before the first callback's frames.
size_t firstSoundingFrame(const std::vector<float> &frames)
{
    size_t i = 0;
    while (i + 1 < frames.size() && frames[i] == 0.0f && frames[i + 1] == 0.0f) i += 2;
    return i / 2;
}

bool contains(const std::string &text, const std::string &line)
{
    return text.find(line) != std::string::npos;
}

} // namespace

struct TargetLayoutCase {
    int channels;
    int openingRate; // what the source reports when the target opens
    int leftFrom, rightFrom;
};

std::ostream &operator<<(std::ostream &out, const TargetLayoutCase &c)
{
    return out << c.channels << " channels, " << c.openingRate << " Hz at opening";
}

class TargetLayout : public ::testing::TestWithParam<TargetLayoutCase> {};

// The stream opens at the source's rate, or 44100 while it has none, tells
// the source its block size, rate and latency in that order, and plays the
// source's frames exactly: mono on both sides, the first two of six.
TEST_P(TargetLayout, PlaysTheSourceExactly)
{
    const auto [channels, openingRate, leftFrom, rightFrom] = GetParam();
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, openingRate, channels, Signal::Ramp);
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(Vortel::AudioFactory::createCallbackTarget(&source));
        if (!target) return 2;
        record->ready = target->isReady();
        if (!AlsaCapture::waitFor([&]() { return record->source.fills >= 12; })) return 3;
        record->streamTime = target->getStreamTime();
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();

    const int streamRate = openingRate > 0 ? openingRate : 44100;
    const SourceRecord &source = record->source;
    EXPECT_TRUE(record->ready);
    EXPECT_GE(record->streamTime, 0.0);
    EXPECT_TRUE(contains(alsa.childOutput(), "Sample rate: " + std::to_string(streamRate) + "\n"));
    EXPECT_TRUE(contains(alsa.childOutput(), "device: 0\n"));
    EXPECT_EQ(source.blockSizeOrder, 1);
    EXPECT_EQ(source.sampleRateOrder, 2);
    EXPECT_EQ(source.latencyOrder, 3);
    EXPECT_EQ(source.sampleRate, streamRate);
    EXPECT_GT(source.latency, 0);
    // Every change is heard after this latency: a tenth of a second at most.
    EXPECT_LE(source.latency, streamRate / 10 + 1);
    EXPECT_EQ(source.blockSize, source.latency);
    EXPECT_EQ(source.largestBufferCount, channels);

    const std::vector<float> frames = alsa.captured();
    const size_t start = firstSoundingFrame(frames);
    const size_t played = frames.size() / 2 - start;
    ASSERT_GE(long(played), long(source.framesPulled) / 2);
    for (size_t i = 0; i < played; ++i) {
        ASSERT_EQ(frames[2 * (start + i)], AudioTest::rampSample(leftFrom, long(i))) << "frame " << i;
        ASSERT_EQ(frames[2 * (start + i) + 1], AudioTest::rampSample(rightFrom, long(i))) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, TargetLayout, ::testing::Values(
    TargetLayoutCase{1, 0, 0, 0}, TargetLayoutCase{6, 0, 0, 1}, TargetLayoutCase{2, 48000, 0, 1}));

class TargetConversion : public ::testing::TestWithParam<int> {};

// The application's case: the stream opens at 44100 before any file, then a
// file at another rate plays. Every block is filled with converted frames, so
// the sine has no step larger than a clean sine's and keeps its pitch.
TEST_P(TargetConversion, AFileAtAnotherRatePlaysCleanly)
{
    const int rate = GetParam();
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 0, 0, Signal::Sine);
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(Vortel::AudioFactory::createCallbackTarget(&source));
        if (!target) return 2;
        source.setRate(rate);
        source.setChannels(1);
        if (!AlsaCapture::waitFor([&]() { return record->source.framesPulled >= 2 * rate; })) return 3;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(record->source.sampleRate, 44100);

    const std::vector<float> frames = alsa.captured();
    const size_t start = firstSoundingFrame(frames);
    const auto channels = TestSupport::deinterleave(
        std::vector<float>(frames.begin() + 2 * start, frames.end()), 2);
    const std::vector<float> &left = channels[0];
    ASSERT_GE(left.size(), size_t(44100 + 8192));
    EXPECT_EQ(channels[0], channels[1]);

    const double cleanStep = 2.0 * M_PI * 1000.0 * 0.5 / 44100.0;
    // The first few frames ring a little, as any band-limited conversion of a
    // sine that starts abruptly does; from there on a short or stale block
    // would show as a step.
    const int onset = 64;
    EXPECT_LT(TestSupport::largestStep(left.data() + onset, int(left.size()) - onset), cleanStep * 1.02);
    for (size_t i = 1; i < left.size(); ++i) {
        ASSERT_FALSE(left[i] == 0.0f && left[i - 1] == 0.0f) << "a gap at frame " << i;
    }
    const double peak = TestSupport::peakFrequency(left.data() + 4096, 44100, 44100.0, 900.0, 1100.0);
    EXPECT_NEAR(1200.0 * std::log2(peak / 1000.0), 0.0, 1.0);
    EXPECT_GT(TestSupport::sineSnrDb(left.data() + 4096, 44100, 1000.0, 44100.0), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, TargetConversion, ::testing::Values(48000, 32000));

class TargetSilence : public ::testing::TestWithParam<bool> {};

// A source with no channels (nothing loaded), or no source at all: the stream
// runs and plays silence, and the source is never asked for frames.
TEST_P(TargetSilence, PlaysSilenceWithoutAPull)
{
    const bool withSource = GetParam();
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 48000, 0, Signal::Constant);
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(
            Vortel::AudioFactory::createCallbackTarget(withSource ? &source : nullptr));
        if (!target) return 2;
        if (!AlsaCapture::waitFor([&]() { return alsa.capturedFrames() > 8 * 48000; })) return 3;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(record->source.fills, 0);
    EXPECT_EQ(record->source.levelsReported, 0);
    const std::vector<float> frames = alsa.captured();
    ASSERT_GT(frames.size(), size_t(2 * 8 * 48000));
    for (float v : frames) ASSERT_EQ(v, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Sources, TargetSilence, ::testing::Values(true, false));

class TargetSteadyState : public ::testing::TestWithParam<int> {};

// Between two pulls well into playback, nothing on any thread touches the
// heap: the callback, with or without conversion, allocates nothing.
TEST_P(TargetSteadyState, CallbackAllocatesNothing)
{
    const int rate = GetParam();
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 0, 0, Signal::Sine);
        std::optional<TestSupport::GlobalHeapCounter> counter;
        source.onFill([&](int fill) {
            if (fill == 8) counter.emplace();
            if (fill == 28) record->heapCalls = counter->count();
        });
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(Vortel::AudioFactory::createCallbackTarget(&source));
        if (!target) return 2;
        source.setRate(rate);
        source.setChannels(2);
        if (!AlsaCapture::waitFor([&]() { return record->heapCalls >= 0; })) return 3;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(record->heapCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, TargetSteadyState, ::testing::Values(44100, 48000));

// The callback thread is PortAudio's: it gets denormals-as-zero from the
// target, not from the thread that made the stream.
TEST(Target, CallbackThreadTreatsDenormalsAsZero)
{
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        Vortel::Vector::setDenormalsAreZero(false);
        record->mainThreadDenormalsAreZero = Vortel::Vector::denormalsAreZero();
        ScriptedSource source(record->source, 44100, 1, Signal::Constant);
        source.onFill([&](int) { record->callbackDenormalsAreZero = Vortel::Vector::denormalsAreZero(); });
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(Vortel::AudioFactory::createCallbackTarget(&source));
        if (!target) return 2;
        if (!AlsaCapture::waitFor([&]() { return record->source.fills >= 2; })) return 3;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(record->mainThreadDenormalsAreZero, 0);
    EXPECT_EQ(record->callbackDenormalsAreZero, 1);
}

// The gain may change from another thread while the stream runs; it reaches
// whole blocks, and the levels reported are after it.
TEST(Target, OutputGainChangesWhilePlaying)
{
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 44100, 2, Signal::Constant);
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(Vortel::AudioFactory::createCallbackTarget(&source));
        if (!target) return 2;
        if (!AlsaCapture::waitFor([&]() { return record->source.fills >= 4; })) return 3;
        // Through the Qt slot, as a connection from the window would.
        if (!QMetaObject::invokeMethod(target.get(), "setOutputGain", Qt::DirectConnection, Q_ARG(float, 0.5f))) return 5;
        const int changedAt = record->source.fills;
        if (!AlsaCapture::waitFor([&]() { return record->source.fills >= changedAt + 4; })) return 4;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_EQ(record->source.leftPeak, 0.05f);
    EXPECT_EQ(record->source.rightPeak, 0.1f);

    const std::vector<float> frames = alsa.captured();
    size_t full = 0, halved = 0;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        const float l = frames[i], r = frames[i + 1];
        if (l == 0.1f && r == 0.2f) ++full;
        else if (l == 0.05f && r == 0.1f) ++halved;
        else ASSERT_TRUE(l == 0.0f && r == 0.0f) << "frame " << i / 2 << ": " << l << ", " << r;
    }
    EXPECT_GT(full, 0u);
    EXPECT_GT(halved, 0u);
    EXPECT_EQ(frames[frames.size() - 2], 0.05f);
}

// Without any output device the factory hands out nothing and says why; the
// application then carries on without sound.
TEST(Target, NoDeviceGivesNoTarget)
{
    AlsaCapture alsa(AlsaCapture::Device::None);
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 0, 2, Signal::Constant);
        Vortel::SystemPlaybackTarget *target = Vortel::AudioFactory::createCallbackTarget(&source);
        record->created = target != nullptr;
        delete target;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_FALSE(record->created);
    EXPECT_EQ(record->source.notifications, 0);

    const std::string output = alsa.childOutput();
    const std::vector<std::string> lines = {
        "Sample rate: 44100\n",
        "device: -1\n",
        "ERROR: PortAudioPlaybackTarget: Failed to open PortAudio stream: ",
        "WARNING: AudioFactory::createCallbackTarget: Failed to open PortAudio target\n",
        "WARNING: AudioFactory::createCallbackTarget: No suitable targets available\n",
    };
    size_t at = 0;
    for (const std::string &line : lines) {
        const size_t found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << output;
        at = found + line.size();
    }
}

// A source that throws in a pull costs one silent block, not the program.
TEST(Target, ASourceThatThrowsIsHeardAsSilence)
{
    AlsaCapture alsa;
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 44100, 2, Signal::Constant);
        source.onFill([](int fill) {
            if (fill == 3) throw std::runtime_error("lost the file");
        });
        std::unique_ptr<Vortel::SystemPlaybackTarget> target(Vortel::AudioFactory::createCallbackTarget(&source));
        if (!target) return 2;
        if (!AlsaCapture::waitFor([&]() { return record->source.fills >= 8; })) return 3;
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();

    const std::vector<float> frames = alsa.captured();
    const size_t start = firstSoundingFrame(frames);
    // Every other pull asked for one callback's frames.
    const long callbackFrames = record->source.framesPulled / (record->source.fills - 1);
    // Sound, then one block of silence where the throw was, then sound again.
    size_t silentRun = 0, longestSilentRun = 0;
    for (size_t i = start; i < frames.size() / 2; ++i) {
        if (frames[2 * i] == 0.0f && frames[2 * i + 1] == 0.0f) {
            longestSilentRun = std::max(longestSilentRun, ++silentRun);
        } else {
            ASSERT_EQ(frames[2 * i], 0.1f);
            ASSERT_EQ(frames[2 * i + 1], 0.2f);
            silentRun = 0;
        }
    }
    EXPECT_EQ(long(longestSilentRun), callbackFrames);
    EXPECT_EQ(silentRun, 0u);
}

// A target whose stream did not open reports not ready, and serves any
// request with silence; requests above the block size it settled on (1024,
// from the second attempt to open) are reported once per new size.
TEST(Target, ATargetThatDidNotOpenIsNotReadyAndSilent)
{
    AlsaCapture alsa(AlsaCapture::Device::None);
    TestSupport::SharedRecord<DeviceRecord> record;
    const int status = alsa.runInChild([&]() {
        ScriptedSource source(record->source, 0, 2, Signal::Constant);
        Vortel::PortAudioPlaybackTarget target(&source);
        record->ready = target.isReady() || target.isTargetOpen();
        record->streamTime = target.getStreamTime();
        std::vector<float> out(2 * 4096, 1.0f);
        for (const int frames : {2048, 2048, 4096, 1024}) {
            target.process(out.data(), frames);
            for (int i = 0; i < 2 * frames; ++i) {
                if (out[i] != 0.0f) return 3;
            }
        }
        return 0;
    });
    ASSERT_EQ(status, 0) << alsa.childOutput();
    EXPECT_FALSE(record->ready);
    EXPECT_EQ(record->streamTime, 0.0);
    EXPECT_EQ(record->source.fills, 0);

    const std::string output = alsa.childOutput();
    const std::string line2048 = "PortAudioPlaybackTarget::process: nframes = 2048 against buffer size 1024\n";
    const std::string line4096 = "PortAudioPlaybackTarget::process: nframes = 4096 against buffer size 1024\n";
    EXPECT_NE(output.find(line2048), std::string::npos) << output;
    EXPECT_EQ(output.find(line2048), output.rfind(line2048)) << output;
    EXPECT_NE(output.find(line4096), std::string::npos) << output;
    EXPECT_EQ(output.find("nframes = 1024"), std::string::npos) << output;
}
