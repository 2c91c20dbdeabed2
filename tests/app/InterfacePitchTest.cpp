#include "WindowTestSupport.h"

#include "widgets/AlternativeDial.h"
#include "widgets/DialNotchPoint.h"
#include "widgets/WidgetEvents.h"

#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

struct Step {
    enum Kind { Octaves, Semitones, Cents, Dial, Dialog } kind;
    double value;
};

struct PitchCase {
    const char *name;
    std::vector<Step> steps;
    int octaves, semitones, cents, dial;
    const char *left, *right;
    double heardSemitones;
};

void apply(WindowFixture &f, const Step &step)
{
    switch (step.kind) {
    case Step::Octaves: f.ui().octs()->setValue(int(step.value)); break;
    case Step::Semitones: f.ui().semis()->setValue(int(step.value)); break;
    case Step::Cents: f.ui().cents()->setValue(int(step.value)); break;
    case Step::Dial: {
        // Turned there by its keys, as a person would.
        Vortel::AlternativeDial *dial = f.ui().pitchDial();
        for (int key = 0; key < 24 && dial->value() < int(step.value); ++key) QTest::keyClick(dial, Qt::Key_Up);
        for (int key = 0; key < 24 && dial->value() > int(step.value); ++key) QTest::keyClick(dial, Qt::Key_Down);
        break;
    }
    case Step::Dialog: {
        DialogAnswerer answerer;
        answerer.then(DialogAnswerer::enterDouble(step.value));
        f.window().pitchSemisDoubleClicked();
        ASSERT_EQ(answerer.seen().size(), 1u);
        EXPECT_EQ(answerer.seen()[0].title, "Set pitch shift");
        break;
    }
    }
}

class PitchControls : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchControls, BoxesDialAndCaptionsShowWhatIsHeard)
{
    WindowFixture f;
    const PitchCase &c = GetParam();
    for (const Step &step : c.steps) apply(f, step);
    auto &ui = f.ui();
    EXPECT_EQ(ui.octs()->value(), c.octaves);
    EXPECT_EQ(ui.semis()->value(), c.semitones);
    EXPECT_EQ(ui.cents()->value(), c.cents);
    EXPECT_EQ(ui.pitchDial()->value(), c.dial);
    EXPECT_NEAR(f.processor().getPitchScale(), std::pow(2.0, c.heardSemitones / 12.0), 1e-9);
    // What the boxes show is what is heard.
    EXPECT_NEAR(12.0 * std::log2(f.processor().getPitchScale()),
                12.0 * c.octaves + c.semitones + c.cents / 100.0, 0.006);
    const QString left = QString::fromLatin1(c.left), right = QString::fromLatin1(c.right);
    EXPECT_EQ(ui.pitchDial()->leftLabel(), left);
    EXPECT_EQ(ui.pitchDial()->rightLabel(), right);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PitchControls,
    ::testing::Values(
        PitchCase{ "SemitonesElevenToTwelve", { { Step::Semitones, 11 }, { Step::Semitones, 12 } }, 0, 12, 0, 12, "", "", 12 },
        PitchCase{ "OctaveUpFromNothing", { { Step::Octaves, 1 } }, 1, 0, 0, 12, "", "", 12 },
        PitchCase{ "OctaveDown", { { Step::Octaves, -1 } }, -1, 0, 0, -12, "", "", -12 },
        PitchCase{ "TwoOctavesAndFive", { { Step::Octaves, 2 }, { Step::Semitones, 5 } }, 2, 5, 0, 5, "", "15ma", 29 },
        PitchCase{ "OneOctaveAndFive", { { Step::Octaves, 1 }, { Step::Semitones, 5 } }, 1, 5, 0, 5, "", "8va", 17 },
        PitchCase{ "OctaveDownAndFiveDown", { { Step::Octaves, -1 }, { Step::Semitones, -5 } }, -1, -5, 0, -5, "8vb", "", -17 },
        PitchCase{ "TwoOctavesDownAndFiveDown", { { Step::Octaves, -2 }, { Step::Semitones, -5 } }, -2, -5, 0, -5, "15mb", "", -29 },
        PitchCase{ "DialToTheTop", { { Step::Dial, 12 } }, 0, 12, 0, 12, "", "", 12 },
        PitchCase{ "DialogUpToTheLimit", { { Step::Dialog, 35.99 } }, 2, 12, -1, 12, "", "15ma", 35.99 },
        PitchCase{ "DialogDownToTheLimit", { { Step::Dialog, -35.99 } }, -2, -12, 1, -12, "15mb", "", -35.99 },
        PitchCase{ "FiftyCentsStay", { { Step::Cents, 50 } }, 0, 0, 50, 0, "", "", 0.5 },
        PitchCase{ "FiftyOneCentsFromTheDialog", { { Step::Dialog, 0.51 } }, 0, 1, -49, 1, "", "", 0.51 },
        // Two octaves and twelve semitones are three octaves: the octave box
        // cannot show 3, so the boxes keep two and twelve.
        PitchCase{ "ThreeOctavesAsTwoAndTwelve", { { Step::Octaves, 2 }, { Step::Semitones, 12 } }, 2, 12, 0, 12, "", "15ma", 36 },
        PitchCase{ "ThreeOctavesDownAsTwoAndTwelve", { { Step::Octaves, -2 }, { Step::Semitones, -12 } }, -2, -12, 0, -12, "15mb", "", -36 },
        // The twelve semitones a box showed before do not make a whole
        // octave of no shift, nor of half a semitone.
        PitchCase{ "NoShiftAfterTwelveSemitones", { { Step::Semitones, 12 }, { Step::Dialog, 0 } }, 0, 0, 0, 0, "", "", 0 },
        PitchCase{ "NoShiftAfterTwelveSemitonesDown", { { Step::Semitones, -12 }, { Step::Dialog, 0 } }, 0, 0, 0, 0, "", "", 0 },
        PitchCase{ "HalfASemitoneAfterTheLowest", { { Step::Dialog, -35.99 }, { Step::Dialog, 0.5 } }, 0, 0, 50, 0, "", "", 0.5 },
        PitchCase{ "OctaveDownBesideTwelveUpIsNothing", { { Step::Semitones, 12 }, { Step::Octaves, -1 } }, 0, 0, 0, 0, "", "", 0 },
        PitchCase{ "TwelveDownBesideAnOctaveUpIsNothing", { { Step::Octaves, 1 }, { Step::Semitones, -12 } }, 0, 0, 0, 0, "", "", 0 },
        PitchCase{ "BackToNothing", { { Step::Octaves, 1 }, { Step::Semitones, 3 }, { Step::Semitones, 0 }, { Step::Octaves, 0 } }, 0, 0, 0, 0, "", "", 0 }),
    [](const ::testing::TestParamInfo<PitchCase> &info) { return std::string(info.param.name); });

// What every pitch must look like: the boxes show what is heard, in one
// form, and the dial and its caption agree with them.
void expectOneForm(WindowFixture &f, const std::string &where)
{
    auto &ui = f.ui();
    const int o = ui.octs()->value(), s = ui.semis()->value(), k = ui.cents()->value();
    const double heard = 12.0 * std::log2(f.processor().getPitchScale());
    EXPECT_NEAR(heard, 12.0 * o + s + k / 100.0, 0.006) << where;
    EXPECT_FALSE(o > 0 && s == -12) << where;
    EXPECT_FALSE(o < 0 && s == 12) << where;
    if (std::abs(heard) < 12.0 - 0.006) {
        EXPECT_EQ(o, 0) << where;
    }
    const int dial = s != 0 ? s : o > 0 ? 12 : o < 0 ? -12 : 0;
    EXPECT_EQ(ui.pitchDial()->value(), dial) << where;
    const int captioned = o - (dial - s) / 12;
    static const char *const left[] = { "15mb", "8vb", "", "", "" };
    static const char *const right[] = { "", "", "", "8va", "15ma" };
    ASSERT_TRUE(captioned >= -2 && captioned <= 2) << where;
    EXPECT_EQ(ui.pitchDial()->leftLabel(), QString::fromLatin1(left[captioned + 2])) << where;
    EXPECT_EQ(ui.pitchDial()->rightLabel(), QString::fromLatin1(right[captioned + 2])) << where;
}

double heardSemitones(WindowFixture &f) { return 12.0 * std::log2(f.processor().getPitchScale()); }

// A whole sweep of the boxes' range, one dial step at a time, by the wheel
// and by the keys: every step is exactly one semitone, across every octave.
TEST(PitchDial, EveryStepIsOneSemitoneAcrossTheOctaves)
{
    WindowFixture f;
    Vortel::AlternativeDial *dial = f.ui().pitchDial();
    f.ui().octs()->setValue(-2);
    f.ui().semis()->setValue(-12);
    ASSERT_NEAR(heardSemitones(f), -36.0, 1e-9);
    for (int expected = -35; expected <= 36; ++expected) {
        TestEvents::wheel(dial, 120);
        ASSERT_NEAR(heardSemitones(f), expected, 1e-9) << "wheel up to " << expected;
        expectOneForm(f, "wheel up to " + std::to_string(expected));
    }
    TestEvents::wheel(dial, 120);
    EXPECT_NEAR(heardSemitones(f), 36.0, 1e-9) << "held at the boxes' top";
    for (int expected = 35; expected >= -36; --expected) {
        QTest::keyClick(dial, Qt::Key_Down);
        ASSERT_NEAR(heardSemitones(f), expected, 1e-9) << "key down to " << expected;
        expectOneForm(f, "key down to " + std::to_string(expected));
    }
}

struct Gesture {
    enum Kind { WheelUp, WheelDown, KeyUp, KeyDown, Notch, Drag } kind;
    int amount; // the notch clicked, or the drag's pixels sideways
};

struct DialCase {
    const char *name;
    int octaves, semitones, cents; // set in the boxes first
    std::vector<Gesture> gestures;
    int expectOctaves, expectSemitones, expectCents;
};

class PitchDialGestures : public ::testing::TestWithParam<DialCase> {};

TEST_P(PitchDialGestures, StepFromWhatTheBoxesShow)
{
    WindowFixture f;
    const DialCase &c = GetParam();
    f.ui().octs()->setValue(c.octaves);
    f.ui().semis()->setValue(c.semitones);
    f.ui().cents()->setValue(c.cents);
    Vortel::AlternativeDial *dial = f.ui().pitchDial();
    for (const Gesture &g : c.gestures) {
        switch (g.kind) {
        case Gesture::WheelUp: TestEvents::wheel(dial, 120); break;
        case Gesture::WheelDown: TestEvents::wheel(dial, -120); break;
        case Gesture::KeyUp: QTest::keyClick(dial, Qt::Key_Up); break;
        case Gesture::KeyDown: QTest::keyClick(dial, Qt::Key_Down); break;
        case Gesture::Notch: {
            (void)dial->grab(); // painting builds the notches' hit regions
            const QPoint at = TestEvents::dialNotchPoint(*dial, g.amount);
            TestEvents::moveHeld(dial, at, Qt::NoButton);
            TestEvents::click(dial, at);
            break;
        }
        case Gesture::Drag: {
            // Amounts are pixels of a dial 140 pixels wide (8.75 pixels a
            // semitone), scaled to the dial's width at the test's font; moved
            // a semitone at a time.
            const double scale = dial->width() / 140.0;
            const QPoint start(dial->width() / 2, dial->height() / 2);
            TestEvents::press(dial, start);
            const int direction = g.amount > 0 ? 1 : -1;
            for (int dx = 9; dx <= std::abs(g.amount); dx += 9) {
                TestEvents::moveHeld(dial, start + QPoint(direction * int(std::lround(dx * scale)), 0));
            }
            TestEvents::release(dial, start + QPoint(int(std::lround(g.amount * scale)), 0));
            break;
        }
        }
    }
    EXPECT_EQ(f.ui().octs()->value(), c.expectOctaves);
    EXPECT_EQ(f.ui().semis()->value(), c.expectSemitones);
    EXPECT_EQ(f.ui().cents()->value(), c.expectCents);
    EXPECT_NEAR(heardSemitones(f), 12.0 * c.expectOctaves + c.expectSemitones + c.expectCents / 100.0, 1e-9);
    expectOneForm(f, c.name);
}

using G = Gesture;

INSTANTIATE_TEST_SUITE_P(
    Cases, PitchDialGestures,
    ::testing::Values(
        // From +1 octave the dial stands at 12: a step down is +11, not +23.
        DialCase{ "OctaveThenWheelDown", 1, 0, 0, { { G::WheelDown, 0 } }, 0, 11, 0 },
        DialCase{ "OctaveThenKeyDown", 1, 0, 0, { { G::KeyDown, 0 } }, 0, 11, 0 },
        DialCase{ "OctaveThenNotchEleven", 1, 0, 0, { { G::Notch, 11 } }, 0, 11, 0 },
        DialCase{ "OctaveThenDragOneDown", 1, 0, 0, { { G::Drag, -9 } }, 0, 11, 0 },
        // A step up at the top is +13, not +24; a click where it stands is nothing.
        DialCase{ "OctaveThenWheelUp", 1, 0, 0, { { G::WheelUp, 0 } }, 1, 1, 0 },
        DialCase{ "OctaveThenKeyUp", 1, 0, 0, { { G::KeyUp, 0 } }, 1, 1, 0 },
        DialCase{ "OctaveThenNotchTwelve", 1, 0, 0, { { G::Notch, 12 } }, 1, 0, 0 },
        DialCase{ "TwelveThenWheelUp", 0, 12, 0, { { G::WheelUp, 0 } }, 1, 1, 0 },
        DialCase{ "ThirteenThenTwoDown", 1, 1, 0, { { G::WheelDown, 0 }, { G::KeyDown, 0 } }, 0, 11, 0 },
        DialCase{ "OctaveDownThenUp", -1, 0, 0, { { G::WheelUp, 0 } }, 0, -11, 0 },
        DialCase{ "OctaveDownThenDown", -1, 0, 0, { { G::KeyDown, 0 } }, -1, -1, 0 },
        // Two whole octaves reached by the dial: twelve semitones on the dial
        // and one octave more in the box.
        DialCase{ "TwoOctavesAndFiveThenNotchZero", 2, 5, 0, { { G::Notch, 0 } }, 1, 12, 0 },
        // A drag over an octave: the dial jumps to the other end under the
        // pointer, and the drag carries on a semitone a step, past the
        // dial's end too.
        DialCase{ "ThirteenDraggedThreeDown", 1, 1, 0, { { G::Drag, -27 } }, 0, 10, 0 },
        DialCase{ "ElevenDraggedThreeUp", 0, 11, 0, { { G::Drag, 27 } }, 1, 2, 0 },
        // The cents stay as they were.
        DialCase{ "CentsStayAcrossTheOctave", 0, 11, 30, { { G::WheelUp, 0 }, { G::WheelUp, 0 } }, 1, 1, 30 },
        DialCase{ "HeldAtTheTop", 2, 12, 0, { { G::WheelUp, 0 }, { G::KeyUp, 0 } }, 2, 12, 0 },
        DialCase{ "HeldAtTheBottom", -2, -12, 0, { { G::WheelDown, 0 } }, -2, -12, 0 }),
    [](const ::testing::TestParamInfo<DialCase> &info) { return std::string(info.param.name); });

TEST(OptionControls, StereoFocusChoiceSetsTheFlag)
{
    WindowFixture f;
    f.window().stereoOptChanged(1);
    EXPECT_TRUE(f.processor().getCentreFocus());
    f.window().stereoOptChanged(0);
    EXPECT_FALSE(f.processor().getCentreFocus());
    f.window().crispOptChanged(2);
    EXPECT_EQ(f.processor().getCrispness(), 2);
    f.window().formantChanged(true);
    EXPECT_TRUE(f.processor().getFormantPreserved());
}

}
