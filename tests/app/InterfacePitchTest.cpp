#include "WindowTestSupport.h"

#include "widgets/AlternativeDial.h"

#include <QSpinBox>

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
    case Step::Dial:
        f.ui().pitchDial()->setValue(int(step.value));
        emit f.ui().pitchDial()->valueChanged(int(step.value));
        break;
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
        PitchCase{ "BackToNothing", { { Step::Octaves, 1 }, { Step::Semitones, 3 }, { Step::Semitones, 0 }, { Step::Octaves, 0 } }, 0, 0, 0, 0, "", "", 0 }),
    [](const ::testing::TestParamInfo<PitchCase> &info) { return std::string(info.param.name); });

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
