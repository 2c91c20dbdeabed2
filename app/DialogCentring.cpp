#include "DialogCentring.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace TAVO {

DialogCentring::DialogCentring(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

void DialogCentring::centre(QWidget *box, const QWidget *window)
{
    const QPoint middle = window->frameGeometry().center();
    QPoint topLeft(middle.x() - box->width() / 2, middle.y() - box->height() / 2);
    const QScreen *screen = window->windowHandle() ? window->windowHandle()->screen() : nullptr;
    if (screen) {
        const QRect room = screen->availableGeometry();
        topLeft.setX(std::max(room.left(), std::min(topLeft.x(), room.right() + 1 - box->width())));
        topLeft.setY(std::max(room.top(), std::min(topLeft.y(), room.bottom() + 1 - box->height())));
    }
    box->move(topLeft);
}

void DialogCentring::place(QWidget *box)
{
    centre(box, m_window);
    for (auto &placed : m_placed) {
        if (placed.first == box) {
            placed.second = box->pos();
            return;
        }
    }
    m_placed.emplace_back(box, box->pos());
}

bool DialogCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Move) {
            // The window system has placed (or the user has moved) the window.
            for (auto &placed : m_placed) {
                QWidget *box = placed.first;
                if (box && box->isVisible() && box->pos() == placed.second) place(box);
            }
            m_placed.erase(std::remove_if(m_placed.begin(), m_placed.end(),
                                          [](const auto &placed) { return !placed.first || !placed.first->isVisible(); }),
                           m_placed.end());
        }
        // Polished, the child is whole (when it is added it is still being
        // built), and it has not been shown yet.
        if (event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (qobject_cast<QDialog *>(child)) child->installEventFilter(this);
        }
        return false;
    }

    auto *box = qobject_cast<QDialog *>(watched);
    if (box && event->type() == QEvent::Show && box->isWindow()) {
        // A message box works out its size in its own show handler, which
        // runs after this filter: let it run first, then place the box.
        box->removeEventFilter(this);
        QCoreApplication::sendEvent(box, event);
        place(box);
        box->installEventFilter(this);
        return true;
    }
    return false;
}

}
