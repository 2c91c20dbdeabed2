// What the stretcher makes of a caller's requests for a ratio, a pitch scale
// and size limits: a request made again changes nothing, an adjusted one is
// reported once, and one made after the final block waits for the next reset
// while the output still drains to its end.

#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Vortel;

namespace {

// The realtime bit, also tested with c.options & rt to tell realtime cases from offline ones.
const MalleoStretcher::Options rt = MalleoStretcher::OptionRealtimeMode;

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // Each search restarts one character past the last match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// The playback loop sets the ratio at every callback.

struct RepeatCase {
    const char *name;
    MalleoStretcher::Options options;
    double ratio;
    const char *warning;
};
// Lets gtest print a case by its name rather than as raw struct bytes.
void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.name; }
class RepeatedRequest : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatedRequest, IsReportedOnceAndReconfiguresOnce)
{
    const RepeatCase &c = GetParam();
    MalleoStretcher s(44100, 1, c.options, 1.0, 1.0);
    // At debug level 1 every size computation prints its effective ratio.
    s.setDebugLevel(1);
    const auto tone = TestSupport::sine(2048, 440.0, 44100.0, 0.3);
    const float *in[] = { tone.data() };
    ::testing::internal::CaptureStderr();
    // The same request twenty times; in realtime each is followed by a 512-frame block so that it
    // is applied while processing runs.
    for (int call = 0; call < 20; ++call) {
        s.setTimeRatio(c.ratio);
        if (c.options & rt) s.process(in, 512, false);
    }
    // Read before the second request so it shows what the repeated first request left in effect.
    const double inUse = s.getTimeRatio();
    // A distinct ratio, requested twice, must add exactly one more report and one more
    // reconfiguration.
    s.setTimeRatio(c.ratio * 1.25);
    s.setTimeRatio(c.ratio * 1.25);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(occurrences(err, "configure: effective ratio"), 2u) << err;
    // The first request and the distinct second one are each reported once.
    EXPECT_EQ(occurrences(err, c.warning), 2u) << err;
    // 4000 is capped to a value strictly between 1 and 4000; a negative request is refused,
    // leaving the constructor's 1.0.
    if (c.ratio > 1.0) {
        EXPECT_LT(inUse, c.ratio) << "capped";
        EXPECT_GT(inUse, 1.0);
    } else {
        EXPECT_EQ(inUse, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, RepeatedRequest, ::testing::Values(
    RepeatCase{"BeyondTheLargestRealtime", rt, 4000.0, "Capping time ratio"},
    RepeatCase{"BeyondTheLargestOffline", 0, 4000.0, "Capping time ratio"},
    RepeatCase{"NegativeRealtime", rt, -2.0, "Time ratio must be greater than zero"},
    RepeatCase{"NegativeOffline", 0, -2.0, "Time ratio must be greater than zero"}),
    [](const ::testing::TestParamInfo<RepeatCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Setters once the final block is in.

struct LateCase {
    const char *name;
    MalleoStretcher::Options options;
    unsigned channels;
    std::function<void(MalleoStretcher &)> call;
    double ratioAfterReset;
    double pitchAfterReset;
};
void PrintTo(const LateCase &c, std::ostream *os) { *os << c.name; }
class SetterAfterTheFinalBlock : public ::testing::TestWithParam<LateCase> {};

// Feeds the whole input with the final flag, then (optionally) calls the
// setter, then retrieves until the end is reported; gives the output, or
// stops short after a few seconds of polling when the end never comes.
std::vector<std::vector<float>> runToTheEnd(MalleoStretcher &s, bool realtime,
                                            const std::vector<std::vector<float>> &input,
                                            const std::function<void(MalleoStretcher &)> &afterFinal,
                                            bool &ended)
{
    // Every channel is taken to be as long as channel 0, and the input must have at least one
    // channel.
    const unsigned channels = unsigned(input.size());
    const unsigned frames = unsigned(input[0].size());
    std::vector<const float *> in;
    for (const auto &c : input) in.push_back(c.data());
    // Offline, the whole input is studied with the final flag before processing; realtime skips
    // study.
    if (!realtime) s.study(in.data(), frames, true);
    s.process(in.data(), frames, true);
    // Runs after the final block but before any retrieval, so the request arrives while output is
    // still pending.
    if (afterFinal) afterFinal(s);

    std::vector<std::vector<float>> out(channels);
    std::vector<std::vector<float>> block(channels, std::vector<float>(8192));
    std::vector<float *> outp;
    for (auto &b : block) outp.push_back(b.data());
    ended = false;
    // With a 200 µs sleep whenever nothing is ready, 20000 turns bound the wait at about four
    // seconds; ended stays false if no end is reported by then.
    for (int guard = 0; guard < 20000; ++guard) {
        const int avail = s.available();
        // A negative count is how the stretcher reports that all output has been retrieved.
        if (avail < 0) {
            ended = true;
            break;
        }
        if (avail == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        // At most one 8192-frame block per call; only the got frames are appended.
        const unsigned got = s.retrieve(outp.data(), std::min(unsigned(avail), 8192u));
        for (unsigned c = 0; c < channels; ++c) {
            out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + got);
        }
    }
    return out;
}

TEST_P(SetterAfterTheFinalBlock, WaitsForTheResetAndTheDrainStillEnds)
{
    const LateCase &c = GetParam();
    const bool realtime = (c.options & rt) != 0;
    // The limit is set to the input length so each run can pass the whole input in one call.
    const unsigned frames = 20000;
    const std::vector<std::vector<float>> input(
        c.channels, TestSupport::sine(int(frames), 330.0, 44100.0, 0.3));

    // A reference run with no late setter gives the output the late request must not disturb.
    MalleoStretcher plain(44100, c.channels, c.options, 1.5, 1.0);
    plain.setMaxProcessSize(frames);
    bool plainEnded = false;
    const auto expected = runToTheEnd(plain, realtime, input, nullptr, plainEnded);
    ASSERT_TRUE(plainEnded);
    ASSERT_GT(expected[0].size(), 0u);

    MalleoStretcher s(44100, c.channels, c.options, 1.5, 1.0);
    s.setMaxProcessSize(frames);
    bool ended = false;
    const auto out = runToTheEnd(s, realtime, input, c.call, ended);
    EXPECT_TRUE(ended) << "the drain never saw the end";
    // Compared bit for bit across all channels, not just by length.
    EXPECT_EQ(out, expected) << "the output waiting after the final block is the same";

    // The reset brings the request into effect.
    s.reset();
    // Cases that change neither ratio nor pitch expect the constructor's 1.5 and 1.0 after reset.
    EXPECT_EQ(s.getTimeRatio(), c.ratioAfterReset);
    EXPECT_EQ(s.getPitchScale(), c.pitchAfterReset);
    bool endedAgain = false;
    const auto again = runToTheEnd(s, realtime, input, nullptr, endedAgain);
    EXPECT_TRUE(endedAgain);
    if (!realtime) {
        // Offline the output length follows the ratio exactly: 20000 frames at 2.0 give 40000, at
        // 1.5 give 30000.
        EXPECT_EQ(again[0].size(), size_t(std::lrint(frames * c.ratioAfterReset)));
    }
}

const auto newRatio = [](MalleoStretcher &s) { s.setTimeRatio(2.0); };
const auto newPitch = [](MalleoStretcher &s) { s.setPitchScale(1.5); };
const auto newLimit = [](MalleoStretcher &s) { s.setMaxProcessSize(100000); };
const auto newDuration = [](MalleoStretcher &s) { s.setExpectedInputDuration(12345); };

INSTANTIATE_TEST_SUITE_P(Setters, SetterAfterTheFinalBlock, ::testing::Values(
    LateCase{"RatioOffline", MalleoStretcher::OptionThreadsOff, 1, newRatio, 2.0, 1.0},
    LateCase{"RatioOfflineThreaded", MalleoStretcher::OptionThreadsOn, 2, newRatio, 2.0, 1.0},
    LateCase{"RatioRealtime", rt, 2, newRatio, 2.0, 1.0},
    LateCase{"PitchOffline", MalleoStretcher::OptionThreadsOff, 1, newPitch, 1.5, 1.5},
    LateCase{"PitchOfflineThreaded", MalleoStretcher::OptionThreadsOn, 2, newPitch, 1.5, 1.5},
    LateCase{"PitchRealtime", rt, 1, newPitch, 1.5, 1.5},
    LateCase{"MaxProcessSizeOffline", MalleoStretcher::OptionThreadsOff, 1, newLimit, 1.5, 1.0},
    LateCase{"MaxProcessSizeRealtime", rt, 1, newLimit, 1.5, 1.0},
    LateCase{"ExpectedDurationOffline", MalleoStretcher::OptionThreadsOff, 1, newDuration, 1.5,
             1.0},
    LateCase{"ExpectedDurationOfflineThreaded", MalleoStretcher::OptionThreadsOn, 2, newDuration,
             1.5, 1.0}),
    [](const ::testing::TestParamInfo<LateCase> &info) { return std::string(info.param.name); });

} // namespace
