/*
 * Checks that the stretcher turns away calls that do not fit its mode or stage by printing exactly
 * one line to stderr and keeping its time ratio and pitch scale, while accepted calls print
 * nothing. A helper builds a mono 44.1 kHz stretcher and brings it to a stage by feeding 4096
 * frames of a sine through study() or process(), the last with the final flag for the finished
 * stage. Each table case then makes one call while stderr is captured, and the expected text is
 * compared whole. Separate tests cover study in realtime mode, frequency cutoff indices, and
 * conflicting window options at construction.
 */
#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Vortel;

namespace {

enum class Stage { Created, Studying, Processing, Finished };

// Brings a fresh stretcher into the given mode.
std::unique_ptr<MalleoStretcher> stretcherAt(bool realtime, Stage stage, int debugLevel = 0)
{
    auto s = std::make_unique<MalleoStretcher>(
        44100, 1, realtime ? MalleoStretcher::Options(MalleoStretcher::OptionRealtimeMode) : 0u,
        1.0, 1.0);
    s->setDebugLevel(debugLevel);
    // Built once and shared by every case; only its first 4096 of 8192 frames are ever fed.
    static const std::vector<float> in = TestSupport::sine(8192, 440.0, 44100.0);
    const float *channels[] = { in.data() };
    // The stages are exclusive, so at most one of these three calls runs, and Created runs none.
    if (stage == Stage::Studying) s->study(channels, 4096, false);
    if (stage == Stage::Processing) s->process(channels, 4096, false);
    if (stage == Stage::Finished) s->process(channels, 4096, true);
    return s;
}

struct RefusalCase {
    const char *name;
    bool realtime;
    Stage stage;
    int debugLevel;
    std::function<void(MalleoStretcher &)> call;
    std::string line;   // empty: accepted silently
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, PrintTheirLineAndChangeNothing)
{
    const RefusalCase &c = GetParam();
    auto s = stretcherAt(c.realtime, c.stage, c.debugLevel);
    // Taken before the call so that a refused call can be shown to have changed neither value.
    const double ratio = s->getTimeRatio();
    const double pitch = s->getPitchScale();
    ::testing::internal::CaptureStderr();
    c.call(*s);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole captured text must match, so a second print, a missing newline or any extra prefix
    // fails the case.
    EXPECT_EQ(err, c.line.empty() ? "" : c.line + "\n");
    // Accepted cases skip this check because their lambdas assert the new value themselves, as
    // RatioWhenCreated expects 2.0.
    if (!c.line.empty()) {
        EXPECT_EQ(s->getTimeRatio(), ratio);
        EXPECT_EQ(s->getPitchScale(), pitch);
    }
}

const std::vector<float> &block()
{
    static const std::vector<float> in = TestSupport::sine(1024, 440.0, 44100.0);
    return in;
}

void studyBlock(MalleoStretcher &s)
{
    const float *channels[] = { block().data() };
    s.study(channels, 1024, false);
}

void processBlock(MalleoStretcher &s)
{
    const float *channels[] = { block().data() };
    s.process(channels, 1024, false);
}

// Two key frames, input frame 0 to output 0 and input 1000 to output 2000.
const std::map<unsigned, unsigned> keyFrames{ {0, 0}, {1000, 2000} };

// The study cases differ only in debug level: in realtime, study prints its refusal at level 2 and
// nothing at level 1. The name lambda at the end turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::Values(
    RefusalCase{"StudyRealtimeQuiet", true, Stage::Created, 1, studyBlock, ""},
    RefusalCase{"StudyRealtimeDebug", true, Stage::Created, 2, studyBlock,
                "MalleoStretcher::Impl::study: Not meaningful in realtime mode"},
    RefusalCase{"StudyWhileProcessing", false, Stage::Processing, 0, studyBlock,
                "MalleoStretcher::Impl::study: Cannot study after processing"},
    RefusalCase{"StudyWhenFinished", false, Stage::Finished, 0, studyBlock,
                "MalleoStretcher::Impl::study: Cannot study after processing"},
    RefusalCase{"ProcessWhenFinished", false, Stage::Finished, 0, processBlock,
                "MalleoStretcher::Impl::process: Cannot process again after final chunk"},
    RefusalCase{"ProcessWhenFinishedRealtime", true, Stage::Finished, 0, processBlock,
                "MalleoStretcher::Impl::process: Cannot process again after final chunk"},
    RefusalCase{"RatioWhileStudying", false, Stage::Studying, 0,
                [](MalleoStretcher &s) { s.setTimeRatio(2.0); },
                "MalleoStretcher::Impl::setTimeRatio: Cannot set ratio while studying or processing in non-RT mode"},
    RefusalCase{"RatioWhileProcessing", false, Stage::Processing, 0,
                [](MalleoStretcher &s) { s.setTimeRatio(2.0); },
                "MalleoStretcher::Impl::setTimeRatio: Cannot set ratio while studying or processing in non-RT mode"},
    RefusalCase{"RatioWhenCreated", false, Stage::Created, 0,
                [](MalleoStretcher &s) { s.setTimeRatio(2.0); EXPECT_EQ(s.getTimeRatio(), 2.0); }, ""},
    RefusalCase{"RatioWhenFinished", false, Stage::Finished, 0,
                [](MalleoStretcher &s) { s.setTimeRatio(2.0); EXPECT_EQ(s.getTimeRatio(), 2.0); }, ""},
    RefusalCase{"RatioRealtimeProcessing", true, Stage::Processing, 0,
                [](MalleoStretcher &s) { s.setTimeRatio(1.5); EXPECT_EQ(s.getTimeRatio(), 1.5); }, ""},
    RefusalCase{"PitchWhileStudying", false, Stage::Studying, 0,
                [](MalleoStretcher &s) { s.setPitchScale(2.0); },
                "MalleoStretcher::Impl::setPitchScale: Cannot set ratio while studying or processing in non-RT mode"},
    RefusalCase{"PitchOptionOffline", false, Stage::Created, 0,
                [](MalleoStretcher &s) { s.setPitchOption(MalleoStretcher::OptionPitchHigherQuality); },
                "MalleoStretcher::Impl::setPitchOption: Pitch option is not used in non-RT mode"},
    RefusalCase{"TransientsOptionOffline", false, Stage::Created, 0,
                [](MalleoStretcher &s) { s.setTransientsOption(MalleoStretcher::OptionTransientsIgnored); },
                "MalleoStretcher::Impl::setTransientsOption: Not permissible in non-realtime mode"},
    RefusalCase{"DetectorOptionOffline", false, Stage::Created, 0,
                [](MalleoStretcher &s) { s.setDetectorOption(MalleoStretcher::OptionDetectorType2); },
                "MalleoStretcher::Impl::setDetectorOption: Not permissible in non-realtime mode"},
    RefusalCase{"KeyFramesRealtime", true, Stage::Created, 0,
                [](MalleoStretcher &s) { s.setKeyFrameMap(keyFrames); },
                "MalleoStretcher::Impl::setKeyFrameMap: Cannot specify key frame map in RT mode"},
    RefusalCase{"KeyFramesWhileProcessing", false, Stage::Processing, 0,
                [](MalleoStretcher &s) { s.setKeyFrameMap(keyFrames); },
                "MalleoStretcher::Impl::setKeyFrameMap: Cannot specify key frame map after process() has begun"},
    RefusalCase{"KeyFramesWhenFinished", false, Stage::Finished, 0,
                [](MalleoStretcher &s) { s.setKeyFrameMap(keyFrames); }, ""}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// A study in realtime mode is refused, so it must leave no peak chunks behind.
TEST(RealtimeStudy, LeavesNoPeaks)
{
    auto s = stretcherAt(true, Stage::Created);
    studyBlock(*s);
    EXPECT_TRUE(s->getPeakChunks().empty());
}

// Indices 0 to 2 hold 600, 1200 and 12000 Hz by default; 3 and -1 read as 0, setting index 3
// stores nothing, and setting index 1 leaves its neighbours alone.
TEST(FrequencyCutoffs, DefaultsAndOutOfRangeIndex)
{
    MalleoStretcher s(44100, 1);
    EXPECT_EQ(s.getFrequencyCutoff(0), 600.f);
    EXPECT_EQ(s.getFrequencyCutoff(1), 1200.f);
    EXPECT_EQ(s.getFrequencyCutoff(2), 12000.f);
    EXPECT_EQ(s.getFrequencyCutoff(3), 0.f);
    EXPECT_EQ(s.getFrequencyCutoff(-1), 0.f);
    s.setFrequencyCutoff(3, 5000.f);
    s.setFrequencyCutoff(1, 1500.f);
    EXPECT_EQ(s.getFrequencyCutoff(0), 600.f);
    EXPECT_EQ(s.getFrequencyCutoff(1), 1500.f);
    EXPECT_EQ(s.getFrequencyCutoff(2), 12000.f);
    EXPECT_EQ(s.getFrequencyCutoff(3), 0.f);
}

TEST(WindowOptions, BothTogetherPrintOnceAndFallBack)
{
    ::testing::internal::CaptureStderr();
    // Both window options at once make the constructor print one line and use the standard window
    // instead.
    MalleoStretcher s(44100, 1, MalleoStretcher::OptionWindowShort | MalleoStretcher::OptionWindowLong);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MalleoStretcher::Impl::Impl: Cannot specify OptionWindowLong and OptionWindowShort "
              "together; falling back to OptionWindowStandard\n");
    // 341 is the input increment this test expects from the standard-window fallback.
    EXPECT_EQ(s.getInputIncrement(), 341u);
}

} // namespace
