/*
 * Tests the tempo estimation pieces and the processor's use of them. tempoBlockRange picks the
 * 2048-frame blocks to analyse, and addTempoCandidates filters raw values into candidates. The
 * processor's estimateTempo is run on click tracks written as WAV files, on a file still loading
 * and with nothing open.
 */
#include "ProcessorFixtures.h"

#include "app/TempoEstimation.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorFixtures;
using TAVO::Processor;

namespace {

const int rate = 44100;

struct RangeCase {
    const char *name;
    // With the total unknown, the range is taken from the frames stored so far.
    int64_t totalFrames;    // 0 while loading
    int64_t storedFrames;
    int first;
    int last;
};

class TempoRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TempoRange, AnalysesAboutTenSeconds)
{
    const RangeCase c = GetParam();
    // threeMinutes: the middle of 7 938 000 frames is 3 969 000, and ±220 500 frames (5 s) gives
    // blocks 3 748 500 / 2048 ≈ 1830 to 4 189 500 / 2048 ≈ 2045. Files of ten seconds or less
    // start at block 0 and end at block 215.
    const TAVO::TempoBlockRange range = TAVO::tempoBlockRange(c.totalFrames, c.storedFrames, rate, 2048);
    EXPECT_EQ(range.first, c.first);
    EXPECT_EQ(range.last, c.last);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TempoRange, ::testing::Values(
    // Frames 3 748 500 to 4 189 500, around the middle.
    RangeCase { "threeMinutes", 180 * rate, 180 * rate, 1830, 2045 },
    RangeCase { "sixSeconds", 6 * rate, 6 * rate, 0, 215 },
    RangeCase { "loadingAt45Seconds", 0, 45 * rate, 645, 861 },
    RangeCase { "loadingAt15Seconds", 0, 15 * rate, 107, 322 },
    RangeCase { "loadingAt5Seconds", 0, 5 * rate, 0, 215 }),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

struct CandidateCase {
    const char *name;
    std::vector<float> values;
    std::set<float> expected;
};

class TempoCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(TempoCandidates, KeepsFourInRangeAndApart)
{
    std::set<float> candidates;
    // Values outside 60 to 180 are dropped, as are values less than 3 bpm from a kept one, and at
    // most four are kept. A dropped value is not compared with: 103 is 3 from the kept 100 and
    // stays, although 102 came just before it.
    TAVO::addTempoCandidates(GetParam().values, &candidates);
    EXPECT_EQ(candidates, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, TempoCandidates, ::testing::Values(
    CandidateCase { "closeAndTooFast", { 121.f, 122.5f, 240.f }, { 121.f } },
    CandidateCase { "edgesCount", { 59.9f, 60.f, 180.f, 180.1f }, { 60.f, 180.f } },
    CandidateCase { "atMostFour", { 100.f, 110.f, 120.f, 130.f, 140.f }, { 100.f, 110.f, 120.f, 130.f } },
    CandidateCase { "skippedDoNotCount", { 100.f, 101.f, 102.f, 103.f, 110.f, 120.f, 130.f },
                    { 100.f, 103.f, 110.f, 120.f } }),
    [](const ::testing::TestParamInfo<CandidateCase> &info) { return std::string(info.param.name); });

class ProcessorTempo : public ProcessorTest
{
protected:
    void openClicks(Processor &processor, double bpm, double seconds)
    {
        // For 120 bpm the click period is round(60 × 44100 / 120) = 22050 frames. Both channels
        // get the same clicks, and the call waits until the file has been read in full.
        const int n = int(seconds * rate);
        const std::vector<float> clicks =
            TestSupport::clickTrain(n, int(std::lround(60.0 * rate / bpm)), 1000, 0.8f);
        const QString file = path("clicks.wav");
        writeWav(file, TestSupport::interleave({ clicks, clicks }), 2, rate);
        processor.open(file);
        ASSERT_EQ(waitUntilRead(processor), Processor::StatusReady);
    }
};

// A click track's tempo, among candidates in range and apart; the loop tempo
// is that of the whole file lasting one beat. Six seconds are fewer than the
// estimator's ten: the remaining features give the answer.
TEST_F(ProcessorTempo, EstimatesAClickTrack)
{
    for (double seconds : { 12.0, 6.0 }) {
        Processor processor;
        openClicks(processor, 120.0, seconds);
        float estimate = -1, loopTempo = -1;
        // The stray 1 shows that estimateTempo replaces the set rather than adding to it.
        std::set<float> candidates { 1.f };
        EXPECT_TRUE(processor.estimateTempo(&estimate, &loopTempo, &candidates));
        EXPECT_NEAR(estimate, 120.0, 0.5) << seconds << " s";
        // The whole file as one beat: 12 s gives 5 bpm and 6 s gives 10 bpm.
        EXPECT_FLOAT_EQ(loopTempo, float(60.0 / seconds)) << seconds << " s";
        EXPECT_EQ(candidates.count(estimate), 1u);
        EXPECT_EQ(candidates.count(1.f), 0u);
        float previous = 0;
        // The set iterates in ascending order. previous starts at 0 and skips the estimate, so
        // each other candidate is checked for range and for spacing from the one before it.
        for (float tempo : candidates) {
            if (tempo == estimate) continue;
            EXPECT_GE(tempo, 60.f);
            EXPECT_LE(tempo, 180.f);
            EXPECT_GE(tempo - previous, 3.f);
            previous = tempo;
        }
    }
}

TEST_F(ProcessorTempo, LoopTempoOnlyOnceLoadingHasFinished)
{
    {
        Processor processor;
        openClicks(processor, 120.0, 2.0);
        float estimate, loopTempo;
        std::set<float> candidates;
        processor.estimateTempo(&estimate, &loopTempo, &candidates);
        // A 2 s file that has finished loading lasts one beat at 60 / 2 = 30 bpm.
        EXPECT_FLOAT_EQ(loopTempo, 30.f);
    }
    Processor processor;
    // A 600 s scripted source is still reading when estimateTempo runs. Its length is not known
    // yet, so no loop tempo comes back.
    processor.open(writeScripted(path("long.scripted"), rate, 2, long(rate) * 600));
    ASSERT_EQ(processor.getStatus(), Processor::StatusReading);
    float estimate, loopTempo = -1;
    std::set<float> candidates;
    processor.estimateTempo(&estimate, &loopTempo, &candidates);
    EXPECT_EQ(loopTempo, 0.f);
}

TEST_F(ProcessorTempo, NothingOpenGivesNoTempo)
{
    Processor processor;
    float estimate = -1, loopTempo = -1;
    std::set<float> candidates { 100.f };
    // Nothing open still counts as success, with every output zeroed and the set emptied.
    EXPECT_TRUE(processor.estimateTempo(&estimate, &loopTempo, &candidates));
    EXPECT_EQ(estimate, 0.f);
    EXPECT_EQ(loopTempo, 0.f);
    EXPECT_TRUE(candidates.empty());
}

}
