#include "stretcher/MalleoStretcher.h"
#include "support/AnalysisCerrCapture.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <string>
#include <tuple>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::stretchOffline;

namespace {

const int rate = 44100;

std::vector<float> song(int frames, double f0, uint32_t seed)
{
    return TestSupport::onsetSong(frames, f0, rate, seed);
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

struct SegmentCase {
    const char *name;
    double ratio, pitch;
    MalleoStretcher::Options options;
    int channels;
    // Whether the render can be cut: resets that reset every phase, no
    // pitch shift through the resampler.
    bool cut;
};

class OfflineStretchesSideBySide : public ::testing::TestWithParam<SegmentCase> {};

// Threads on, a long render is cut at its phase resets and its stretches run
// side by side; joined, they must give bit for bit what one stretcher gives.
TEST_P(OfflineStretchesSideBySide, GiveWhatOneStretcherGives)
{
    const SegmentCase c = GetParam();
    const int frames = 30 * rate;
    std::vector<std::vector<float>> input { song(frames, 196.0, 1) };
    if (c.channels > 1) input.push_back(song(frames, 247.0, 2));

    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    settings.blockFrames = 2048;
    settings.options = c.options | MalleoStretcher::OptionUniformStretch | MalleoStretcher::OptionThreadsOff;
    const auto single = stretchOffline(input, settings);

    settings.options = c.options | MalleoStretcher::OptionUniformStretch | MalleoStretcher::OptionThreadsOn;
    std::string said;
    TestSupport::OfflineStretch threaded;
    settings.debugLevel = 1;
    {
        TestSupport::CerrCapture capture;
        threaded = stretchOffline(input, settings);
        said = capture.text();
    }
    const bool wasCut = said.find("stretches side by side") != std::string::npos;
    EXPECT_EQ(wasCut, c.cut && usableCores() > 1) << said.substr(0, 2000);

    // The study in rounds on several threads made the same plan.
    EXPECT_EQ(single.outputIncrements, threaded.outputIncrements);
    EXPECT_EQ(single.peakChunks, threaded.peakChunks);
    ASSERT_EQ(single.output.size(), threaded.output.size());
    ASSERT_FALSE(single.output[0].empty());
    for (size_t ch = 0; ch < single.output.size(); ++ch) {
        ASSERT_EQ(single.output[ch].size(), threaded.output[ch].size()) << "channel " << ch;
        size_t differ = 0, first = single.output[ch].size();
        for (size_t i = 0; i < single.output[ch].size(); ++i) {
            // Bit for bit, NaN and signed zero included.
            if (std::memcmp(&single.output[ch][i], &threaded.output[ch][i], sizeof(float)) != 0) {
                if (differ++ == 0) first = i;
            }
        }
        EXPECT_EQ(differ, 0u) << "channel " << ch << ", first at frame " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OfflineStretchesSideBySide,
    ::testing::Values(
        SegmentCase{ "Stereo125", 1.25, 1.0, 0, 2, true },
        SegmentCase{ "Mono08", 0.8, 1.0, 0, 1, true },
        SegmentCase{ "CentreFocus2", 2.0, 1.0, MalleoStretcher::OptionCenterFocus, 2, true },
        // Quarter-window pieces of overlong increments at a large ratio.
        SegmentCase{ "Overlong", 4.5, 1.0, 0, 2, true },
        SegmentCase{ "ShortUnlinked", 1.25, 1.0,
                     MalleoStretcher::OptionWindowShort | MalleoStretcher::OptionPhaseUnlinked, 2, true },
        // The long window with the second detector finds no onset in this
        // song to reset at: rendered by the channel workers.
        SegmentCase{ "LongDetector2", 1.25, 1.0,
                     MalleoStretcher::OptionWindowLong | MalleoStretcher::OptionPhaseUnlinked |
                         MalleoStretcher::OptionDetectorType2, 2, false },
        SegmentCase{ "Formant", 1.25, 1.0, MalleoStretcher::OptionFormantPreserving, 2, true },
        // The middle band keeps its phases through a reset: no cut, the
        // channel workers render it.
        SegmentCase{ "MidExcluded", 1.25, 1.0, MalleoStretcher::OptionTransientsMidExcluded, 2, false },
        // No resets to cut at.
        SegmentCase{ "TransientsIgnored", 1.25, 1.0, MalleoStretcher::OptionTransientsIgnored, 2, false },
        // The resampler's filter runs on across any cut.
        SegmentCase{ "PitchShifted", 1.25, 1.189207, 0, 2, false }),
    [](const ::testing::TestParamInfo<SegmentCase> &info) { return std::string(info.param.name); });

struct StudyCase {
    int frames;
    unsigned block;
    MalleoStretcher::Options options;
    // The stretch profile from the spectral difference, not uniform.
    bool profiled = false;
};

class StudyInRounds : public ::testing::TestWithParam<StudyCase> {};

// Threads on, the study shares its windows' spectra out in rounds while the
// curves stay in order: every curve value and the plan are the ones a study
// on one thread makes, whatever the blocks it is given and however the
// rounds fall against them and against the end.
TEST_P(StudyInRounds, GivesWhatOneThreadGives)
{
    const StudyCase c = GetParam();
    const auto left = song(c.frames, 196.0, 5), right = song(c.frames, 247.0, 6);
    auto studied = [&](MalleoStretcher::Options threads) {
        const MalleoStretcher::Options stretch = c.profiled ? 0 : MalleoStretcher::OptionUniformStretch;
        MalleoStretcher s(rate, 2, stretch | c.options | threads, 1.25, 1.0);
        s.setExpectedInputDuration(unsigned(c.frames));
        for (int done = 0; done < c.frames; done += int(c.block)) {
            const unsigned n = unsigned(std::min(int(c.block), c.frames - done));
            const float *in[] = { left.data() + done, right.data() + done };
            s.study(in, n, done + int(n) >= c.frames);
        }
        s.calculateStretch();
        return std::make_tuple(s.getPhaseResetCurve(), s.getOutputIncrements(), s.getPeakChunks());
    };
    const auto one = studied(MalleoStretcher::OptionThreadsOff);
    const auto many = studied(MalleoStretcher::OptionThreadsOn);
    ASSERT_FALSE(std::get<0>(one).empty());
    EXPECT_EQ(std::get<0>(one), std::get<0>(many));
    EXPECT_EQ(std::get<1>(one), std::get<1>(many));
    EXPECT_EQ(std::get<2>(one), std::get<2>(many));
}

INSTANTIATE_TEST_SUITE_P(Blocks, StudyInRounds, ::testing::Values(
    StudyCase{ 10 * rate, 1000, 0 },
    StudyCase{ 10 * rate, 2048, 0 },
    StudyCase{ 10 * rate + 777, 5000, 0 },
    // The whole input in one call.
    StudyCase{ 10 * rate, 10 * rate, 0 },
    // Too short for a round: the study's own loop alone.
    StudyCase{ 30000, 2048, 0 },
    // A window longer than the FFT, folded into it.
    StudyCase{ 10 * rate, 2048, MalleoStretcher::OptionWindowLong },
    StudyCase{ 10 * rate, 3000, MalleoStretcher::OptionWindowShort },
    // The curves valued on the helpers: the spectral difference shapes the
    // plan, and each detector type looks at its own member curves.
    StudyCase{ 10 * rate + 777, 2048, 0, true },
    StudyCase{ 10 * rate, 5000, MalleoStretcher::OptionDetectorType0, true },
    StudyCase{ 10 * rate, 2048, MalleoStretcher::OptionDetectorType2, true }));

// Cut into stretches, a render that is given up halfway (the stretcher
// destroyed with its stretches running) stops them and frees everything.
TEST(OfflineStretchesSideBySide, DestroyedMidRenderStopsItsStretches)
{
    const int frames = 30 * rate;
    const auto left = song(frames, 196.0, 3), right = song(frames, 247.0, 4);
    // The last attempt gives up with half the input handed over, the
    // stretches already running on it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        MalleoStretcher s(rate, 2, MalleoStretcher::OptionUniformStretch | MalleoStretcher::OptionThreadsOn, 1.25, 1.0);
        s.setExpectedInputDuration(unsigned(frames));
        for (int done = 0; done < frames; done += 4096) {
            const unsigned n = unsigned(std::min(4096, frames - done));
            const float *in[] = { left.data() + done, right.data() + done };
            s.study(in, n, done + int(n) >= frames);
        }
        const int handed = attempt == 3 ? frames / 2 : frames;
        for (int done = 0; done < handed; done += 4096) {
            const unsigned n = unsigned(std::min(4096, frames - done));
            const float *in[] = { left.data() + done, right.data() + done };
            s.process(in, n, done + int(n) >= frames);
        }
        std::vector<float> l(1000), r(1000);
        float *out[] = { l.data(), r.data() };
        // Some of the output, never all of it.
        for (int tries = 0; tries < attempt * 50; ++tries) {
            if (s.available() > 0) s.retrieve(out, 1000);
        }
    }
    SUCCEED();
}

class OtherLengthThanStudied : public ::testing::TestWithParam<int> {};

// The stretches start as the input comes, on the plan for the input that was
// studied; given more or less than that, the render is what one stretcher
// makes of it.
TEST_P(OtherLengthThanStudied, IsRenderedAsOneStretcherRendersIt)
{
    const int studied = 30 * rate;
    const int handed = studied + GetParam();
    const auto left = song(std::max(studied, handed), 196.0, 7), right = song(std::max(studied, handed), 247.0, 8);
    auto render = [&](MalleoStretcher::Options threads) {
        MalleoStretcher s(rate, 2, MalleoStretcher::OptionUniformStretch | threads, 1.25, 1.0);
        s.setExpectedInputDuration(unsigned(studied));
        for (int done = 0; done < studied; done += 2048) {
            const unsigned n = unsigned(std::min(2048, studied - done));
            const float *in[] = { left.data() + done, right.data() + done };
            s.study(in, n, done + int(n) >= studied);
        }
        std::vector<std::vector<float>> output(2);
        std::vector<float> l(4096), r(4096);
        float *out[] = { l.data(), r.data() };
        auto drain = [&] {
            int avail;
            while ((avail = s.available()) != -1) {
                if (avail == 0) continue;
                const unsigned got = s.retrieve(out, unsigned(std::min(avail, 4096)));
                output[0].insert(output[0].end(), l.begin(), l.begin() + got);
                output[1].insert(output[1].end(), r.begin(), r.begin() + got);
            }
        };
        for (int done = 0; done < handed; done += 2048) {
            const unsigned n = unsigned(std::min(2048, handed - done));
            const float *in[] = { left.data() + done, right.data() + done };
            s.process(in, n, done + int(n) >= handed);
        }
        drain();
        return output;
    };
    const auto one = render(MalleoStretcher::OptionThreadsOff);
    const auto many = render(MalleoStretcher::OptionThreadsOn);
    ASSERT_GT(one[0].size(), size_t(handed));
    for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(one[c].size(), many[c].size()) << c;
        EXPECT_EQ(0, std::memcmp(one[c].data(), many[c].data(), one[c].size() * sizeof(float))) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, OtherLengthThanStudied, ::testing::Values(-50000, 50000));

class CutOnly : public ::testing::TestWithParam<SegmentCase> {};

// Asked for threads cut in time only, a render that cannot be cut stays on
// the caller's thread (the channel workers lose to it on a busy machine);
// one that can is cut as with threads on. Either way: what one thread gives.
TEST_P(CutOnly, CutsOrStaysOnTheCallersThread)
{
    const SegmentCase c = GetParam();
    const int frames = (c.cut ? 30 : 4) * rate;
    const std::vector<std::vector<float>> input { song(frames, 196.0, 7), song(frames, 247.0, 8) };
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    settings.blockFrames = 2048;
    settings.options = c.options | MalleoStretcher::OptionUniformStretch | MalleoStretcher::OptionThreadsOff;
    const auto single = stretchOffline(input, settings);

    settings.options = c.options | MalleoStretcher::OptionUniformStretch | MalleoStretcher::OptionThreadsCutOnly;
    settings.debugLevel = 1;
    std::string said;
    TestSupport::OfflineStretch cutOnly;
    {
        TestSupport::CerrCapture capture;
        cutOnly = stretchOffline(input, settings);
        said = capture.text();
    }
    EXPECT_EQ(said.find("stretches side by side") != std::string::npos, c.cut && usableCores() > 1)
        << said.substr(0, 2000);
    EXPECT_EQ(said.find("threads created"), std::string::npos) << said.substr(0, 2000);
    EXPECT_EQ(said.find("multithreaded"), std::string::npos) << said.substr(0, 2000);
    ASSERT_EQ(single.output.size(), cutOnly.output.size());
    for (size_t ch = 0; ch < single.output.size(); ++ch) {
        ASSERT_EQ(single.output[ch].size(), cutOnly.output[ch].size()) << "channel " << ch;
        EXPECT_EQ(std::memcmp(single.output[ch].data(), cutOnly.output[ch].data(),
                              single.output[ch].size() * sizeof(float)), 0) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CutOnly,
    ::testing::Values(SegmentCase{ "Stereo125", 1.25, 1.0, 0, 2, true },
                      SegmentCase{ "MidExcluded", 1.25, 1.0, MalleoStretcher::OptionTransientsMidExcluded, 2, false },
                      SegmentCase{ "TransientsIgnored", 1.25, 1.0, MalleoStretcher::OptionTransientsIgnored, 2, false },
                      SegmentCase{ "PitchShifted", 1.25, 1.189207, 0, 2, false }),
    [](const ::testing::TestParamInfo<SegmentCase> &info) { return std::string(info.param.name); });

} // namespace
