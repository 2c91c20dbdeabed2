/*
 * Tests the set of tempo candidates offered for a file and the one of them chosen as its own
 * estimate. The cases cover the 10 to 260 bpm range, the dropping of values within about one bpm
 * of another, the loop tempo and its multiples, and the multiples of the estimate. They also check
 * the menu texts that label each candidate against the current tempo, and reading a tempo back
 * from such a text. estimated() builds a set as the processor's estimation leaves it.
 */
#include "app/TempoCandidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using TAVO::TempoCandidates;

namespace {

// As the processor's estimate leaves them: its candidates and its own tempo.
TempoCandidates estimated(std::set<float> values, float estimate)
{
    // The set is written through the pointer valuesForEstimate returns, then the estimate is set
    // separately.
    TempoCandidates c;
    *c.valuesForEstimate() = values;
    c.setMyEstimate(estimate);
    return c;
}

TEST(TempoCandidates, AFourSecondFileOffersItsLoopTempi)
{
    // 60 / 4 s: the whole file as one beat at 15 bpm.
    TempoCandidates c = estimated({}, 0.f);
    // A loop tempo L offers L, 2L, 4L and 8L: here 15, 30, 60 and 120, all inside 10 to 260.
    c.addLoopTempo(15.f);
    EXPECT_EQ(c.values(), (std::set<float>{ 15.f, 30.f, 60.f, 120.f }));
    // 120 is 8 below 128 and 60 is 68 below, so 120 is the best and takes over when there is no
    // estimate.
    EXPECT_EQ(c.myEstimate(), 120.f) << "120 is nearest to 128";
}

TEST(TempoCandidates, ALoopTempoReplacesTheEstimateWithinOneBpm)
{
    // 120 lies within one bpm of 119.5 and replaces it. Because the value it replaced was the
    // estimate, 120 becomes the estimate.
    TempoCandidates c = estimated({ 80.f, 119.5f }, 119.5f);
    c.addLoopTempo(15.f);
    EXPECT_EQ(c.values(), (std::set<float>{ 15.f, 30.f, 60.f, 80.f, 120.f }));
    EXPECT_EQ(c.myEstimate(), 120.f);
}

TEST(TempoCandidates, AWholeNumberBestLoopTempoBecomesTheEstimate)
{
    // 120 replaces 120.6, and being the best loop tempo and a whole number, it becomes the
    // estimate in place of 100, which nothing replaced.
    TempoCandidates c = estimated({ 100.f, 120.6f }, 100.f);
    c.addLoopTempo(15.f);
    EXPECT_EQ(c.values().count(120.6f), 0u);
    EXPECT_EQ(c.myEstimate(), 120.f);
}

TEST(TempoCandidates, ALoopTempoThatIsNotBestLeavesTheEstimate)
{
    // 30 replaces 30.5, but only the best of the four may take over.
    TempoCandidates c = estimated({ 30.5f, 100.f }, 100.f);
    c.addLoopTempo(15.f);
    EXPECT_EQ(c.values(), (std::set<float>{ 15.f, 30.f, 60.f, 100.f, 120.f }));
    EXPECT_EQ(c.myEstimate(), 100.f);
}

TEST(TempoCandidates, ABestLoopTempoOffAWholeNumberLeavesAnotherEstimate)
{
    // 4.4 s: loop tempo 13.636..., best 109.09 replaces 109.5 (not the estimate).
    TempoCandidates c = estimated({ 109.5f, 90.f }, 90.f);
    // 8 × 60 / 4.4 ≈ 109.09 lies within one bpm of 109.5 and replaces it. It is not a whole
    // number, so 90 stays the estimate.
    c.addLoopTempo(60.f / 4.4f);
    EXPECT_EQ(c.myEstimate(), 90.f);
    EXPECT_EQ(c.values().count(109.5f), 0u);
}

struct LoopCase { float loopTempo; float best; };
class LoopTempoBest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopTempoBest, IsNearestTo128CountingFasterOnesHalfAgain)
{
    // An empty set with no estimate, so the best loop multiple alone decides the estimate. For
    // example, 25 gives 100 (28 below) against 200 (72 above, counted 108).
    TempoCandidates c;
    c.addLoopTempo(GetParam().loopTempo);
    EXPECT_EQ(c.myEstimate(), GetParam().best);
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopTempoBest, ::testing::Values(
    LoopCase{ 15.f, 120.f },
    LoopCase{ 25.f, 100.f },
    // 160 (32 above, counted 48) ties with 80 (48 below): the first offered wins.
    LoopCase{ 20.f, 160.f },
    // 8L = 144 counts 24, 4L = 72 counts 56.
    LoopCase{ 18.f, 144.f },
    LoopCase{ 60.f, 120.f },
    // A tenth of a second: every multiple is beyond 260.
    LoopCase{ 600.f, 0.f },
    // Still loading: no loop tempo.
    LoopCase{ 0.f, 0.f }));

TEST(TempoCandidates, OnlyTempiFrom10To260Count)
{
    TempoCandidates c;
    // Both ends are inclusive. NaN, infinity and negative values are refused along with the values
    // just outside.
    for (float t : { 9.99f, 10.f, 260.f, 260.5f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity(), -120.f }) {
        c.add(t, false, false);
    }
    EXPECT_EQ(c.values(), (std::set<float>{ 10.f, 260.f }));
}

TEST(TempoCandidates, ANearCandidateIsDroppedUnlessItReplaces)
{
    TempoCandidates c = estimated({ 120.f }, 120.f);
    // The second argument marks a best value, as the next test shows. Even so, 121 is within one
    // bpm of 120 and is dropped, and so is 119.2. 121.5 is 1.5 away and stays.
    c.add(121.f, true, false);
    c.add(119.2f, false, false);
    EXPECT_EQ(c.values(), std::set<float>{ 120.f });
    EXPECT_EQ(c.myEstimate(), 120.f);
    c.add(121.5f, false, false);
    EXPECT_EQ(c.values(), (std::set<float>{ 120.f, 121.5f }));
}

TEST(TempoCandidates, ANewBestBecomesTheEstimateOnlyWhenThereIsNone)
{
    TempoCandidates c;
    // An unmarked candidate never sets the estimate. The first marked one does, and a later marked
    // one leaves it.
    c.add(90.f, false, false);
    EXPECT_EQ(c.myEstimate(), 0.f);
    c.add(100.f, true, false);
    EXPECT_EQ(c.myEstimate(), 100.f);
    c.add(140.f, true, false);
    EXPECT_EQ(c.myEstimate(), 100.f);
}

TEST(TempoCandidates, MultiplesOfTheEstimateJoinWithoutReplacing)
{
    // The multiples are 0.5, 2/3, 1.5 and 2 times the estimate, here 60, 80, 180 and 240. 60 is
    // within one bpm of 59.5 and is dropped rather than replacing it.
    TempoCandidates c = estimated({ 59.5f, 120.f }, 120.f);
    c.addEstimateMultiples();
    EXPECT_EQ(c.values(), (std::set<float>{ 59.5f, 80.f, 120.f, 180.f, 240.f }));
    EXPECT_EQ(c.myEstimate(), 120.f);

    TempoCandidates fast = estimated({ 200.f }, 200.f);
    fast.addEstimateMultiples();
    // 400 and 300 are beyond 260.
    EXPECT_EQ(fast.values(), (std::set<float>{ 100.f, 200.f * 0.6666667f, 200.f }));

    // With no estimate there is nothing to multiply, so the set stays empty.
    TempoCandidates none;
    none.addEstimateMultiples();
    EXPECT_TRUE(none.isEmpty());
}

TEST(TempoCandidates, ClearForgetsTheSetAndTheEstimate)
{
    TempoCandidates c = estimated({ 120.f }, 120.f);
    c.clear();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(c.myEstimate(), 0.f);
}

// Keeps only each entry's text, in menu order.
std::vector<std::string> texts(const TempoCandidates &c, float current)
{
    std::vector<std::string> out;
    for (const auto &entry : c.menuEntries(current)) out.push_back(entry.text.toStdString());
    return out;
}

TEST(TempoCandidates, MenuNamesEachCandidateAgainstTheCurrentTempo)
{
    // Labels compare each value with the current tempo: at 120, 60 is half and 180 is three/two.
    // At 90 the same 60 is two-thirds and 180 is double, while 80 and 240 fit no ratio and stay
    // bare.
    TempoCandidates c = estimated({ 60.f, 80.f, 120.f, 180.f, 240.f }, 120.f);
    EXPECT_EQ(texts(c, 120.f), (std::vector<std::string>{ "60.0 (half)", "80.0 (two-thirds)", "120.0 (current)",
                                                      "180.0 (three/two)", "240.0 (double)" }));
    // The estimate once the source tempo is another.
    EXPECT_EQ(texts(c, 90.f), (std::vector<std::string>{ "60.0 (two-thirds)", "80.0", "120.0 (my estimate)",
                                                     "180.0 (double)", "240.0" }));
    // No current tempo: the bare numbers.
    EXPECT_EQ(texts(c, 0.f), (std::vector<std::string>{ "60.0", "80.0", "120.0", "180.0", "240.0" }));
}

TEST(TempoCandidates, MenuLabelsAllowOnlySmallDifferences)
{
    // Texts show one decimal. 119.96 shows as 120.0 and is close enough to count as current, but
    // 120.2 is not.
    TempoCandidates c = estimated({ 60.1f, 93.46f, 119.96f, 120.2f }, 0.f);
    // Twice 60.1 is 0.2 off: no "(half)".
    EXPECT_EQ(texts(c, 120.f), (std::vector<std::string>{ "60.1", "93.5", "120.0 (current)", "120.2" }));
    // The entry keeps the exact value even though its text is rounded to 93.5.
    EXPECT_EQ(c.menuEntries(120.f)[1].tempo, 93.46f);
}

struct TextCase { const char *text; std::optional<float> tempo; };
class MenuText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MenuText, GivesTheTempoItStartsWith)
{
    // Only a leading finite number counts: text starting with a word or a bracket, empty text,
    // "nan" and "inf" all give no tempo.
    EXPECT_EQ(TempoCandidates::tempoFromMenuText(QString::fromUtf8(GetParam().text)), GetParam().tempo);
}

INSTANTIATE_TEST_SUITE_P(Texts, MenuText, ::testing::Values(
    TextCase{ "120.0 (current)", 120.f },
    TextCase{ "93.5 (my estimate)", 93.5f },
    TextCase{ "60.0", 60.f },
    TextCase{ "(half)", std::nullopt },
    TextCase{ "", std::nullopt },
    TextCase{ "tempo 120", std::nullopt },
    TextCase{ "nan (current)", std::nullopt },
    TextCase{ "inf", std::nullopt }));

} // namespace
