#pragma once

// A shown, active window with a file open, driven by keys and clicks sent
// where a person's keyboard and mouse send them.

#include "WindowTestSupport.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// A shown, active window with a file open, so that the window's shortcuts
// are live and the play button is enabled.
class ShownWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString file = f.path("shown.wav");
        WindowTest::writeSineWav(file, 1.0, 44100, 2);
        ASSERT_TRUE(f.openAndLoad(file));
        f.window().show();
        f.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
    }

    // Keys go where the person's keyboard sends them: to the focused widget.
    void key(Qt::Key k, const QString &text = QString())
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &f.window();
        if (text.isEmpty()) {
            QTest::keyClick(target, k);
        } else {
            QTest::keyClicks(target, text);
        }
    }

    void typeInto(QAbstractSpinBox *box, const QString &text)
    {
        if (!box->isVisible()) {
            // The tempo, duration and pitch boxes are in the extras panel.
            auto *more = f.window().findChild<QPushButton *>(QStringLiteral("more"));
            ASSERT_NE(more, nullptr);
            QTest::mouseClick(more, Qt::LeftButton);
            ASSERT_TRUE(box->isVisible());
        }
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        ASSERT_TRUE(box->hasFocus());
        box->selectAll();
        key(Qt::Key_unknown, text);
    }

    // Types the text into the box and commits it with Enter.
    void enter(QAbstractSpinBox *box, const QString &text)
    {
        typeInto(box, text);
        key(Qt::Key_Return);
    }

    bool playing() { return f.processor().isPlaying(); }

    WindowTest::WindowFixture f;
};

