/*
 * Drives ComboThing through its slots, its menu actions and real mouse and key events, and checks
 * what it shows. The fixture reaches the widget's inner label, button and menu as children, by
 * type or by the object name "combobutton", so the tests depend on that child layout. A choice
 * made through the menu emits activated with the index only after the index, label text and check
 * marks are already updated. setCurrentIndex changes the same state without emitting. The first
 * item added is shown indented by three spaces until something is chosen.
 */
#include "widgets/ClickyLabel.h"
#include "widgets/ComboThing.h"

#include "WidgetEvents.h"
#include "support/QtTestApplication.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using Vortel::ClickyLabel;
using Vortel::ComboThing;

namespace {

class Combo : public ::testing::Test {
protected:
    // Every test builds widgets, and Qt refuses to create a QWidget before an application object
    // exists, so this must run first.
    void SetUp() override { TestSupport::qtTestApplication(); }

    static ClickyLabel *label(ComboThing &combo) { return combo.findChild<ClickyLabel *>(); }
    static QPushButton *button(ComboThing &combo)
    {
        // Looked up by object name rather than by type, so renaming the button inside the widget
        // breaks every test that uses this helper.
        return combo.findChild<QPushButton *>(QStringLiteral("combobutton"));
    }
    static QMenu *menu(ComboThing &combo) { return combo.findChild<QMenu *>(); }

    // One flag per menu action in menu order, so a whole check pattern such as {false, false,
    // true} can be compared in one expectation.
    static std::vector<bool> checkedStates(ComboThing &combo)
    {
        std::vector<bool> states;
        for (QAction *action : menu(combo)->actions()) states.push_back(action->isChecked());
        return states;
    }

    // Runs while the menu's own modal loop is open: checks it is up, then
    // picks the item at index with the keyboard (which closes the menu).
    static void pickWhileOpen(ComboThing &combo, int index, bool *wasOpen)
    {
        // The zero-delay timer only fires once an event loop runs, and here that loop is the
        // menu's own modal loop started by the click, so this must be scheduled before the click.
        // With no item active, the first Down selects item 0, so index + 1 presses land on the
        // wanted item: for index 1, that is two presses.
        QTimer::singleShot(0, [&combo, index, wasOpen]() {
            QMenu *m = menu(combo);
            *wasOpen = m->isVisible();
            for (int i = 0; i <= index; ++i) QTest::keyClick(m, Qt::Key_Down);
            QTest::keyClick(m, Qt::Key_Return);
        });
        // A guard only: closes the menu if the keys did not.
        QTimer::singleShot(5000, menu(combo), &QMenu::close);
    }
};

TEST_F(Combo, StartsEmptyWithItsButtonDisabled)
{
    ComboThing combo;
    ASSERT_NE(button(combo), nullptr);
    ASSERT_NE(label(combo), nullptr);
    EXPECT_FALSE(button(combo)->isEnabled());
    EXPECT_TRUE(button(combo)->isFlat());
    EXPECT_LE(button(combo)->maximumWidth(), 20);
    EXPECT_LE(button(combo)->maximumHeight(), 20);
    EXPECT_FALSE(button(combo)->icon().isNull()); // ":down.xpm"
    EXPECT_EQ(label(combo)->text(), QString());
    // The index reads 0 even with no items, not -1.
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(Combo, FirstItemShownIndentedThenPlainOnceChosen)
{
    ComboThing combo;
    combo.addItem(QStringLiteral("0. Mushy"));
    // Three leading spaces mark an item that is current only by default; once it is chosen through
    // the menu, the same item reads without them.
    EXPECT_EQ(label(combo)->text(), QStringLiteral("   0. Mushy"));
    EXPECT_TRUE(button(combo)->isEnabled());
    EXPECT_EQ(checkedStates(combo), std::vector<bool>{ true });

    QSignalSpy activated(&combo, &ComboThing::activated);
    // trigger() emits the action's triggered signal as a menu pick would, without opening the
    // menu.
    menu(combo)->actions().at(0)->trigger();
    EXPECT_EQ(label(combo)->text(), QStringLiteral("0. Mushy"));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 0);
}

TEST_F(Combo, ChoosingUpdatesTheComboBeforeReporting)
{
    ComboThing combo;
    for (const char *text : { "Normal", "Center Focus", "Wide" }) combo.addItem(text);
    EXPECT_EQ(checkedStates(combo), (std::vector<bool>{ true, false, false }));

    int indexSeen = -1;
    QString labelSeen;
    // The handler samples the state at the moment activated is emitted, which is what proves the
    // update happens first.
    QObject::connect(&combo, &ComboThing::activated, [&](int) {
        indexSeen = combo.currentIndex();
        labelSeen = label(combo)->text();
    });
    menu(combo)->actions().at(2)->trigger();
    EXPECT_EQ(indexSeen, 2);
    EXPECT_EQ(labelSeen, QStringLiteral("Wide"));
    EXPECT_EQ(checkedStates(combo), (std::vector<bool>{ false, false, true }));
}

TEST_F(Combo, SetCurrentIndexIgnoresIndicesOutsideAndNeverReports)
{
    ComboThing combo;
    combo.addItem(QStringLiteral("Day"));
    combo.addItem(QStringLiteral("Night"));
    QSignalSpy activated(&combo, &ComboThing::activated);

    // -1, 2 (one past the last of two items) and 100 each leave index 0 and the indented default
    // label.
    for (int bad : { -1, 2, 100 }) {
        combo.setCurrentIndex(bad);
        EXPECT_EQ(combo.currentIndex(), 0);
        EXPECT_EQ(label(combo)->text(), QStringLiteral("   Day"));
    }
    combo.setCurrentIndex(1);
    EXPECT_EQ(combo.currentIndex(), 1);
    // Set directly, the item shows plain, like a chosen one, yet activated is not emitted.
    EXPECT_EQ(label(combo)->text(), QStringLiteral("Night"));
    EXPECT_EQ(checkedStates(combo), (std::vector<bool>{ false, true }));
    EXPECT_EQ(activated.count(), 0);
}

TEST_F(Combo, ClearEmptiesAndTheNextItemStartsAfresh)
{
    ComboThing combo;
    combo.addItem(QStringLiteral("a"));
    combo.addItem(QStringLiteral("b"));
    combo.setCurrentIndex(1);
    combo.clear();
    EXPECT_EQ(label(combo)->text(), QString());
    EXPECT_FALSE(button(combo)->isEnabled());
    EXPECT_TRUE(menu(combo)->actions().isEmpty());
    EXPECT_EQ(combo.count(), 0);
    // clear() leaves the stored index at 1 though count is 0; the next addItem is what resets it
    // to 0 and restores the indented default.
    EXPECT_EQ(combo.currentIndex(), 1);
    combo.setCurrentIndex(0); // nothing to set
    EXPECT_EQ(label(combo)->text(), QString());

    combo.addItem(QStringLiteral("c"));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(label(combo)->text(), QStringLiteral("   c"));
    EXPECT_EQ(checkedStates(combo), std::vector<bool>{ true });
}

TEST_F(Combo, ButtonAndLabelOpenTheMenuUnderTheButton)
{
    ComboThing combo;
    for (const char *text : { "0. Mushy", "1. Smooth", "2. Balanced" }) combo.addItem(text);
    combo.resize(160, 20);
    combo.show();
    QSignalSpy activated(&combo, &ComboThing::activated);

    bool wasOpen = false;
    // Scheduled first because mouseClick does not return until the menu closes.
    pickWhileOpen(combo, 1, &wasOpen);
    QTest::mouseClick(button(combo), Qt::LeftButton);
    EXPECT_TRUE(wasOpen);
    EXPECT_FALSE(menu(combo)->isVisible());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);
    EXPECT_EQ(label(combo)->text(), QStringLiteral("1. Smooth"));

    // The expected position is the global point at the horizontal middle of the button's bottom
    // edge.
    const QPoint underButton =
        button(combo)->mapToGlobal(QPoint(button(combo)->width() / 2, button(combo)->height()));
    EXPECT_EQ(menu(combo)->pos(), underButton);

    wasOpen = false;
    pickWhileOpen(combo, 2, &wasOpen);
    // A press alone on the label, with no release, is enough to open the menu.
    TestEvents::press(label(combo), QPoint(20, 5));
    EXPECT_TRUE(wasOpen);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 2);
}

TEST_F(Combo, ClickyLabelReportsLeftPressesOnly)
{
    ClickyLabel label;
    label.resize(80, 20);
    QSignalSpy clicked(&label, &ClickyLabel::clicked);
    TestEvents::press(&label, QPoint(5, 5), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 0);
    TestEvents::press(&label, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    // The left button among those held counts, whichever went down last.
    TestEvents::mouse(&label, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton,
                      Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(clicked.count(), 2);
}

}
