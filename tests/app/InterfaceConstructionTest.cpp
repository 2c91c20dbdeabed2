/*
 * Checks the main window as built, before any file is opened: default ratio and pitch, the
 * starting values of the dials and tempo boxes, and which controls are enabled. It also checks how
 * a stored scheme and looping flag are read back at construction, the Quit action's shortcuts, and
 * the exact slots the window's meta-object declares. Each test makes its own WindowFixture, which
 * hands out the window, its processor and the ui accessor. The settings tests write QSettings
 * first and then build a window, so that the constructor reads what was written.
 */
#include "WindowTestSupport.h"

#include "widgets/AlternativeDial.h"
#include "widgets/ComboThing.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMetaMethod>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

using WindowTest::WindowFixture;

TEST(InterfaceConstruction, FreshSettingsGiveAnEmptyWindowAtUnitRatioAndPitch)
{
    WindowFixture f;
    auto &ui = f.ui();
    EXPECT_EQ(f.window().windowTitle(), "Malleo");
    EXPECT_EQ(f.window().objectName(), "tavo");
    EXPECT_DOUBLE_EQ(f.processor().getTimeRatio(), 1.0);
    EXPECT_DOUBLE_EQ(f.processor().getPitchScale(), 1.0);
    // These dial readings go with the unit ratio and pitch checked above: 100 on speed, 0 on
    // pitch.
    EXPECT_EQ(ui.speedDial()->value(), 100);
    EXPECT_EQ(ui.pitchDial()->value(), 0);
    EXPECT_DOUBLE_EQ(ui.bpmFrom()->value(), 120.0);
    EXPECT_DOUBLE_EQ(ui.bpmTo()->value(), 120.0);
    EXPECT_DOUBLE_EQ(ui.durTo()->value(), 1.0);

    // Every control that needs a file starts off; only the open button is enabled.
    EXPECT_FALSE(ui.saveButton()->isEnabled());
    EXPECT_FALSE(ui.saveAction()->isEnabled());
    EXPECT_FALSE(ui.playButton()->isEnabled());
    EXPECT_FALSE(ui.bpmMenuButton()->isEnabled());
    EXPECT_FALSE(ui.dragButton()->isEnabled());
    EXPECT_TRUE(ui.openButton()->isEnabled());
    EXPECT_TRUE(ui.extras()->isHidden());
    EXPECT_FALSE(ui.timer()->isActive());
    EXPECT_TRUE(ui.candidates().isEmpty());
    EXPECT_TRUE(f.window().acceptDrops());

    // Before a file opens the play keys do nothing.
    f.window().togglePlay();
    EXPECT_FALSE(f.processor().isPlaying());
}

// The parameter is the raw scheme value stored in the settings before the window is rebuilt.
class StoredScheme : public ::testing::TestWithParam<int> {};

TEST_P(StoredScheme, OutsideDayAndNightStartsInDay)
{
    WindowFixture f;
    {
        // Scoped so that this QSettings object is destroyed, and its write synced, before the
        // window reads the key.
        QSettings settings;
        settings.setValue("General/last-scheme", GetParam());
    }
    f.rebuildWindow();
    // Any value but 1 falls back to 0: -1, 0, 2 and 5 all give 0, and 1 gives 1.
    const int expected = GetParam() == 1 ? 1 : 0;
    EXPECT_EQ(f.ui().schemeIndex(), expected);
    EXPECT_EQ(f.ui().appearance()->currentIndex(), expected);
    // The normalised value is also written back, so a bad stored value does not survive the next
    // start.
    EXPECT_EQ(QSettings().value("General/last-scheme").toInt(), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, StoredScheme, ::testing::Values(-1, 0, 1, 2, 5));

TEST(InterfaceConstruction, StoredLoopingChecksTheLoopButton)
{
    WindowFixture f;
    EXPECT_FALSE(f.ui().loopButton()->isChecked());
    QSettings().setValue("General/looping", true);
    // A second window on its own processor is built after the write, so its constructor reads the
    // flag; the fixture's window was built before it.
    TAVO::Processor processor;
    TAVO::Interface window(&processor);
    EXPECT_TRUE(TAVO::InterfaceTestAccess(window).loopButton()->isChecked());
}

TEST(InterfaceConstruction, QuitTakesEveryBindingOfCloseAndCtrlQ)
{
    WindowFixture f;
    QAction *quit = nullptr;
    for (QAction *action : f.window().findChildren<QAction *>()) {
        // Matched by visible text; if several actions carried it, the last one found would be
        // checked.
        if (action->text() == "&Quit") quit = action;
    }
    ASSERT_NE(quit, nullptr);
    const QList<QKeySequence> keys = quit->shortcuts();
    for (const QKeySequence &close : QKeySequence::keyBindings(QKeySequence::Close)) {
        EXPECT_TRUE(keys.contains(close)) << close.toString().toStdString();
    }
    // The usual Quit key on Linux, besides the platform's Close keys.
    EXPECT_TRUE(keys.contains(QKeySequence(Qt::CTRL + Qt::Key_Q)));
    // Exactly once, so Ctrl+Q is not bound twice on the action.
    EXPECT_EQ(keys.count(QKeySequence(Qt::CTRL + Qt::Key_Q)), 1);
}

// The slots in their declared order: other code finds them by index.
TEST(InterfaceConstruction, SlotsInTheirDeclaredOrder)
{
    const std::vector<const char *> expected = {
        "open()", "save()", "batch()", "help()", "helpBatch()", "about()", "rewind()", "play()", "pause()",
        "jumpToProportion(float)", "togglePlay()", "toggleLoop()", "speedChange(int)", "speedDoubleClicked()",
        "bpmFromChange(double)", "bpmToChange(double)", "tapTempoPressed()", "bpmMenuButtonClicked()",
        "bpmMenuTriggered()", "durToChange(double)", "pitchCentsSpinChange(int)", "pitchSemisChange(int)",
        "pitchSemisDoubleClicked()", "pitchSemisSpinChange(int)", "pitchOctsSpinChange(int)",
        "formantChanged(bool)", "pitchOptChanged(int)", "crispOptChanged(int)", "stereoOptChanged(int)",
        "toggleExtras()", "dragClicked()", "dragExportCancelled()", "timerElapsed()", "setStylesheet(int)",
        "setupTempoMenuFromCurrent()", "newerVersionFound(QString)", "startPollingEvents()",
        "stopPollingEvents()", "helpClicked()",
    };
    const QMetaObject &meta = TAVO::Interface::staticMetaObject;
    std::vector<std::string> found;
    // Starting at methodOffset skips the base class's methods, so only slots this class declares
    // are collected, as moc's normalised signatures with parameter types only.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Slot) found.push_back(method.methodSignature().toStdString());
        EXPECT_NE(method.methodType(), QMetaMethod::Signal) << method.methodSignature().constData();
    }
    // Sizes are compared first, so the indexed loop below never reads past the end of found.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(found[i], expected[i]) << i;
}

}
