#include "NumberBoxKeys.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace TAVO {

NumberBoxKeys::NumberBoxKeys(QWidget *window, const QList<QKeySequence> &playKeys)
    : QObject(window), m_window(window), m_playKeys(playKeys)
{
}

void NumberBoxKeys::watch(QAbstractSpinBox *box)
{
    box->installEventFilter(this);
}

bool NumberBoxKeys::isPlayKey(const QKeyEvent *event) const
{
    const int modifiers = int(event->modifiers() & ~Qt::KeypadModifier);
    const QKeySequence pressed(event->key() | modifiers);
    for (const QKeySequence &key : m_playKeys) {
        if (key == pressed) return true;
    }
    return false;
}

void NumberBoxKeys::commitAndLeave(QAbstractSpinBox *box)
{
    // The value typed so far counts before anything the key starts.
    box->interpretText();
    if (box->hasFocus()) m_window->setFocus(Qt::OtherFocusReason);
}

bool NumberBoxKeys::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QAbstractSpinBox *>(watched);
    if (!box || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)) {
        return QObject::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);

    if (isPlayKey(key)) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Left unaccepted, so the window's shortcut takes the key.
            commitAndLeave(box);
            event->ignore();
        }
        // A play key that no shortcut took (the window is not active) is
        // still not text for a number box.
        return true;
    }

    if (event->type() == QEvent::KeyPress && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        commitAndLeave(box);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}
