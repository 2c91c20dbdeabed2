#include "app/PitchParts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace TAVO;

namespace {

double fromSemitones(double semitones) { return std::pow(2.0, semitones / 12.0); }

struct SplitCase {
    const char *name;
    double scale;
    WholeOctaveForm form;
    PitchParts parts;
    int dial;
    int captionShift;
};

std::ostream &operator<<(std::ostream &out, const SplitCase &c) { return out << c.name; }

class PitchSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PitchSplit, ShowsTheBoxesTheDialAndTheCaption)
{
    const SplitCase c = GetParam();
    const PitchParts parts = splitPitch(c.scale, c.form);
    EXPECT_EQ(parts.octaves, c.parts.octaves);
    EXPECT_EQ(parts.semitones, c.parts.semitones);
    EXPECT_EQ(parts.cents, c.parts.cents);
    const int dial = pitchDialPosition(parts);
    EXPECT_EQ(dial, c.dial);
    EXPECT_EQ(octaveCaptionShift(c.scale, dial), c.captionShift);
    // What the boxes show is what is heard, to the cent's rounding.
    if (c.scale > 0.0) {
        EXPECT_NEAR(std::log2(pitchScaleFromParts(parts)) * 1200.0, std::log2(c.scale) * 1200.0, 1.0);
    }
}

using F = WholeOctaveForm;

INSTANTIATE_TEST_SUITE_P(Cases, PitchSplit, ::testing::Values(
    SplitCase{ "Unison", 1.0, F::Octave, { 0, 0, 0 }, 0, 0 },
    // The semitone box moved from 11 to 12: the dial stays at its end.
    SplitCase{ "TwelveSemitonesUp", 2.0, F::SemitonesUp, { 0, 12, 0 }, 12, 0 },
    SplitCase{ "TwelveSemitonesDown", 0.5, F::SemitonesDown, { 0, -12, 0 }, -12, 0 },
    // The octave box moved from 0 to 1: the dial's end stands for the octave.
    SplitCase{ "OneOctave", 2.0, F::Octave, { 1, 0, 0 }, 12, 0 },
    SplitCase{ "OneOctaveDown", 0.5, F::Octave, { -1, 0, 0 }, -12, 0 },
    SplitCase{ "TwoOctavesAndFive", fromSemitones(29), F::Octave, { 2, 5, 0 }, 5, 2 },
    SplitCase{ "OneOctaveAndSevenDown", fromSemitones(-19), F::Octave, { -1, -7, 0 }, -7, -1 },
    SplitCase{ "TwoOctavesTwelveAboveUp", fromSemitones(24), F::SemitonesUp, { 1, 12, 0 }, 12, 1 },
    // The pitch dialog's ends: the cents round into the next semitone. The
    // caption counts whole octaves of the scale, here two, one of them
    // shown by the dial's end.
    SplitCase{ "DialogHighest", fromSemitones(35.99), F::Octave, { 2, 12, -1 }, 12, 1 },
    SplitCase{ "DialogLowest", fromSemitones(-35.99), F::Octave, { -2, -12, 1 }, -12, -1 },
    SplitCase{ "FiftyCentsStay", fromSemitones(0.50), F::Octave, { 0, 0, 50 }, 0, 0 },
    SplitCase{ "FiftyOneCentsRoundUp", fromSemitones(0.51), F::Octave, { 0, 1, -49 }, 1, 0 },
    SplitCase{ "FiftyOneCentsDownRoundDown", fromSemitones(-0.51), F::Octave, { 0, -1, 49 }, -1, 0 },
    // Octaves 2 and semitones 12 make three octaves; the octave box holds
    // only -2..2, so the semitones carry the third whichever box moved.
    SplitCase{ "ThreeOctavesFromTheOctaveBox", 8.0, F::Octave, { 2, 12, 0 }, 12, 2 },
    SplitCase{ "ThreeOctavesFromTheSemitoneBox", 8.0, F::SemitonesUp, { 2, 12, 0 }, 12, 2 },
    SplitCase{ "ThreeOctavesDown", 0.125, F::Octave, { -2, -12, 0 }, -12, -2 },
    SplitCase{ "ThreeOctavesAndFiftyCents", fromSemitones(36.5), F::Octave, { 2, 12, 50 }, 12, 2 },
    // Twelve semitones up shown while two octaves down are asked (the
    // pitch dialog used with the semitone box at 12).
    SplitCase{ "TwoOctavesDownWithTheSemitonesUp", 0.25, F::SemitonesUp, { -2, 0, 0 }, -12, -1 },
    // A form against the octaves' direction is not used: the semitone box
    // having stood at an end makes no whole octave of a shift within one.
    SplitCase{ "NoShiftWithTheSemitonesUp", 1.0, F::SemitonesUp, { 0, 0, 0 }, 0, 0 },
    SplitCase{ "NoShiftWithTheSemitonesDown", 1.0, F::SemitonesDown, { 0, 0, 0 }, 0, 0 },
    SplitCase{ "HalfASemitoneWithTheSemitonesDown", fromSemitones(0.5), F::SemitonesDown, { 0, 0, 50 }, 0, 0 },
    SplitCase{ "OctaveUpWithTheSemitonesDown", 2.0, F::SemitonesDown, { 1, 0, 0 }, 12, 0 },
    SplitCase{ "OctaveDownWithTheSemitonesUp", 0.5, F::SemitonesUp, { -1, 0, 0 }, -12, 0 },
    // Seven semitones come out of log2 a rounding error short of 7/12.
    SplitCase{ "FifthIsNotSixSemitones", fromSemitones(7), F::Octave, { 0, 7, 0 }, 7, 0 },
    SplitCase{ "NotAScaleIsUnison", 0.0, F::Octave, { 0, 0, 0 }, 0, 0 }));

TEST(PitchParts, ScaleFromPartsCombinesAllThree)
{
    EXPECT_DOUBLE_EQ(pitchScaleFromParts({ 1, 0, 0 }), 2.0);
    EXPECT_DOUBLE_EQ(pitchScaleFromParts({ 0, 12, 0 }), 2.0);
    EXPECT_DOUBLE_EQ(pitchScaleFromParts({ -1, 7, -50 }), std::pow(2.0, -1.0 + 7.0 / 12.0 - 50.0 / 1200.0));
    EXPECT_DOUBLE_EQ(pitchScaleFromParts({ 2, 12, 0 }), 8.0);
}

TEST(PitchParts, WholeOctaveFormFollowsASemitoneControlAtItsEnd)
{
    EXPECT_EQ(wholeOctaveFormFor(12), WholeOctaveForm::SemitonesUp);
    EXPECT_EQ(wholeOctaveFormFor(-12), WholeOctaveForm::SemitonesDown);
    EXPECT_EQ(wholeOctaveFormFor(0), WholeOctaveForm::Octave);
    EXPECT_EQ(wholeOctaveFormFor(11), WholeOctaveForm::Octave);
}

struct StepCase {
    PitchParts shown;
    int steps;
    PitchParts parts;
};

class PitchStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(PitchStep, MovesTheWholeShiftBySemitones)
{
    const StepCase c = GetParam();
    const PitchParts parts = stepPitch(c.shown, c.steps);
    EXPECT_EQ(parts.octaves, c.parts.octaves);
    EXPECT_EQ(parts.semitones, c.parts.semitones);
    EXPECT_EQ(parts.cents, c.parts.cents);
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchStep, ::testing::Values(
    StepCase{ { 1, 0, 0 }, -1, { 0, 11, 0 } },
    StepCase{ { 1, 0, 0 }, 1, { 1, 1, 0 } },
    StepCase{ { 0, 12, 0 }, 1, { 1, 1, 0 } },
    StepCase{ { 1, 1, 0 }, -1, { 0, 12, 0 } },
    StepCase{ { 1, 11, 0 }, 1, { 1, 12, 0 } },
    StepCase{ { -1, 0, 0 }, 1, { 0, -11, 0 } },
    StepCase{ { -1, 0, 0 }, -1, { -1, -1, 0 } },
    StepCase{ { 0, -1, 0 }, 1, { 0, 0, 0 } },
    StepCase{ { 0, 11, 30 }, 1, { 0, 12, 30 } },
    StepCase{ { 0, 12, 30 }, 1, { 1, 1, 30 } },
    StepCase{ { 0, -12, -30 }, -1, { -1, -1, -30 } },
    StepCase{ { 2, 12, 0 }, 1, { 2, 12, 0 } },
    StepCase{ { 2, 5, 0 }, 40, { 2, 12, 0 } },
    StepCase{ { -2, -12, 0 }, -1, { -2, -12, 0 } },
    StepCase{ { 0, 0, 0 }, 0, { 0, 0, 0 } }));

} // namespace
