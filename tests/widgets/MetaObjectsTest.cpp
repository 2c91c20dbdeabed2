/*
 * Pins the signals and slots each widget class declares itself, by exact normalized signature and
 * in declaration order, using Qt's meta-object data. A renamed method, a changed parameter type, a
 * reordering, or an added or removed signal or slot each fails here, even when everything still
 * compiles.
 */
#include "widgets/AlternativeDial.h"
#include "widgets/ClickyLabel.h"
#include "widgets/ComboThing.h"
#include "widgets/DragLabel.h"
#include "widgets/DraggableProgressBar.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The signatures a class declares itself (not its Qt bases), by kind, in
// declaration order: the order the window's connections and the meta-object
// tables rely on.
QStringList declared(const QMetaObject &meta, QMetaMethod::MethodType type)
{
    QStringList out;
    // Starting at methodOffset skips every method inherited from Qt base classes, so only this
    // class's own entries are listed.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Other kinds, such as plain invokable methods and constructors, are filtered out by type.
        if (method.methodType() == type) out.append(QString::fromLatin1(method.methodSignature()));
    }
    return out;
}

TEST(WidgetMetaObjects, DeclareTheirSignalsAndSlotsInOrder)
{
    const QMetaObject &dial = Vortel::AlternativeDial::staticMetaObject;
    // Signatures are in Qt's normalized form, so a parameter declared as const QColor & appears as
    // QColor.
    EXPECT_EQ(declared(dial, QMetaMethod::Signal),
              (QStringList{ "valueChanged(int)", "doubleClicked()", "stepped(int)" }));
    EXPECT_EQ(declared(dial, QMetaMethod::Slot),
              (QStringList{ "setMinimum(int)", "setMaximum(int)", "setDefaultValue(int)",
                            "setValue(int)", "setPageStep(int)", "setSingleStep(int)",
                            "setNotchesVisible(bool)", "setNotchesActive(bool)",
                            "setDefaultMappedValue(float)", "setMappedValue(float)",
                            "resetToDefault()", "setBorderColour(QColor)",
                            "setBorderThickness(int)", "setBackground(QImage)",
                            "updateMappedValue(int)" }));

    const QMetaObject &combo = Vortel::ComboThing::staticMetaObject;
    EXPECT_EQ(declared(combo, QMetaMethod::Signal), QStringList{ "activated(int)" });
    EXPECT_EQ(declared(combo, QMetaMethod::Slot),
              (QStringList{ "clear()", "addItem(QString)", "setCurrentIndex(int)",
                            "buttonClicked()" }));

    const QMetaObject &label = Vortel::ClickyLabel::staticMetaObject;
    EXPECT_EQ(declared(label, QMetaMethod::Signal), QStringList{ "clicked()" });
    // An empty list asserts that the class declares no slots of its own.
    EXPECT_EQ(declared(label, QMetaMethod::Slot), QStringList{});

    const QMetaObject &bar = Vortel::DraggableProgressBar::staticMetaObject;
    EXPECT_EQ(declared(bar, QMetaMethod::Signal),
              (QStringList{ "pressed(float)", "clicked(float)", "dragged(float)",
                            "doubleClicked(float)" }));
    EXPECT_EQ(declared(bar, QMetaMethod::Slot), QStringList{});

    const QMetaObject &drag = Vortel::DragLabel::staticMetaObject;
    // DragLabel declares neither signals nor slots of its own, only the ones it inherits.
    EXPECT_EQ(declared(drag, QMetaMethod::Signal), QStringList{});
    EXPECT_EQ(declared(drag, QMetaMethod::Slot), QStringList{});
}

}
