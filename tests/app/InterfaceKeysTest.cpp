// The play keys and the play button, driven as a person drives them: keys
// typed into the real boxes of the shown window, clicks on the real button.

#include "ShownWindow.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST_F(ShownWindow, EnterInABoxCommitsAndHandsThePlayKeysBack)
{
    QSpinBox *semis = f.ui().semis();
    typeInto(semis, "3");
    key(Qt::Key_Return);
    EXPECT_EQ(semis->value(), 3);
    EXPECT_FALSE(semis->hasFocus());

    key(Qt::Key_Space);
    EXPECT_TRUE(playing());
    key(Qt::Key_P);
    EXPECT_FALSE(playing());
    key(Qt::Key_Space);
    EXPECT_TRUE(playing());
    EXPECT_EQ(semis->value(), 3);
    EXPECT_EQ(semis->text(), "3");
    EXPECT_NEAR(f.processor().getPitchScale(), std::pow(2.0, 3.0 / 12.0), 1e-12);
}

// Space or P pressed while a box still has the focus plays, and commits
// what was typed instead of blanking the box.
TEST_F(ShownWindow, PlayKeysInABoxPlayAndKeepItsValue)
{
    QDoubleSpinBox *target = f.ui().bpmTo();
    typeInto(target, "150");
    key(Qt::Key_Space);
    EXPECT_TRUE(playing());
    EXPECT_DOUBLE_EQ(target->value(), 150.0);
    EXPECT_EQ(target->text(), "150.0 bpm");
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), double(float(f.ui().bpmFrom()->value())) / 150.0);

    QSpinBox *cents = f.ui().cents();
    typeInto(cents, "-7");
    key(Qt::Key_P);
    EXPECT_FALSE(playing());
    EXPECT_EQ(cents->value(), -7);
    EXPECT_EQ(cents->text(), "-7");
    // The key went to the window, so the next one plays too.
    key(Qt::Key_P);
    EXPECT_TRUE(playing());
}

enum class Toggle { Click, Space, P, PlaySlot, PauseSlot };

TEST_F(ShownWindow, PlayButtonIsCheckedExactlyWhilePlaying)
{
    QPushButton *button = f.ui().playButton();
    const std::vector<Toggle> toggles = { Toggle::Space, Toggle::Click, Toggle::Click, Toggle::P,
                                          Toggle::Space, Toggle::Space, Toggle::Click, Toggle::P,
                                          Toggle::PauseSlot, Toggle::PlaySlot, Toggle::Click };
    bool expected = false;
    for (size_t i = 0; i < toggles.size(); ++i) {
        switch (toggles[i]) {
        case Toggle::Click: QTest::mouseClick(button, Qt::LeftButton); expected = !expected; break;
        case Toggle::Space: key(Qt::Key_Space); expected = !expected; break;
        case Toggle::P: key(Qt::Key_P); expected = !expected; break;
        case Toggle::PlaySlot: f.window().play(); expected = true; break;
        case Toggle::PauseSlot: f.window().pause(); expected = false; break;
        }
        EXPECT_EQ(playing(), expected) << "after toggle " << i;
        EXPECT_EQ(button->isChecked(), expected) << "after toggle " << i;
        EXPECT_EQ(button->toolTip(), expected ? "Pause" : "Play") << "after toggle " << i;
    }
}

TEST_F(ShownWindow, PlayButtonGoesOffWhenPlaybackEndsByItself)
{
    QPushButton *button = f.ui().playButton();
    key(Qt::Key_Space);
    ASSERT_TRUE(playing());
    ASSERT_TRUE(button->isChecked());

    // Pulled here as the device's callback would pull; playEnded() then
    // arrives queued.
    f.processor().setTargetSampleRate(44100);
    f.processor().setTargetBlockSize(512);
    std::vector<float> left(512), right(512);
    float *buffers[2] = { left.data(), right.data() };
    for (int pull = 0; pull < 2000 && playing(); ++pull) f.processor().fillPlaybackBuffers(512, buffers, 2);
    ASSERT_FALSE(playing());
    EXPECT_TRUE(WindowTest::waitFor([&] { return !button->isChecked(); }));
    EXPECT_EQ(button->toolTip(), "Play");

    // The next click plays again, lit.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(playing());
    EXPECT_TRUE(button->isChecked());
}

}
