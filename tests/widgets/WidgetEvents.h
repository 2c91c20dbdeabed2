/*
 * Builds mouse and wheel events by hand and sends each one synchronously to a single widget
 * through QApplication::sendEvent, so the widget's handler has run by the time the helper returns.
 * press, moveHeld and release all go through mouse, which uses the same point as both the local
 * and the window position and maps it to a global one. click and doubleClick combine those helpers
 * in the order a real click produces. wheel always aims at the widget's centre.
 */
#pragma once

// Hand-made input events for widget tests. Sent straight to the widget:
// under the offscreen platform QTest's mouse moves are not delivered.

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace TestEvents {

inline void mouse(QWidget *widget, QEvent::Type type, const QPoint &at, Qt::MouseButton button,
                  Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(widget->mapToGlobal(at)),
                      button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget *widget, const QPoint &at,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton)
{
    // A press lists its own button among the held buttons, as a real press does.
    mouse(widget, QEvent::MouseButtonPress, at, button, button, modifiers);
}

inline void moveHeld(QWidget *widget, const QPoint &at, Qt::MouseButtons held = Qt::LeftButton)
{
    mouse(widget, QEvent::MouseMove, at, Qt::NoButton, held);
}

inline void release(QWidget *widget, const QPoint &at, Qt::MouseButton button = Qt::LeftButton)
{
    // After a release no buttons are reported as held, whatever was held before.
    mouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

inline void doubleClick(QWidget *widget, const QPoint &at)
{
    press(widget, at);
    release(widget, at);
    // Press, release, double-click, release is the order Qt delivers for a real double click, so
    // handlers that act on the first press still see it.
    mouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    release(widget, at);
}

inline void click(QWidget *widget, const QPoint &at,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    press(widget, at, modifiers);
    release(widget, at);
}

// Returns whether the widget accepted the event.
inline bool wheel(QWidget *widget, int angleDeltaY, int angleDeltaX = 0)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // The event has no pixel delta, buttons, modifiers or scroll phase, and the final false means
    // the delta is not inverted.
    QWheelEvent event(at, QPointF(widget->mapToGlobal(at.toPoint())), QPoint(),
                      QPoint(angleDeltaX, angleDeltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    // sendEvent leaves the accepted flag as the handler set it, and that flag is what the caller
    // gets back.
    return event.isAccepted();
}

}
