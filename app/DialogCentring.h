#pragma once

// Opens the window's dialogs and message boxes centred on it. Qt places a
// dialog by its parent's geometry as last reported by the window system, which
// at start-up (the open-failure, no-device and newer-version boxes) is still
// the screen's top-left corner, before the window manager has placed the
// window. So a box is centred when it shows, and again whenever the window
// moves while the box is up where it was put (a box the user moved stays).
// Installed on the window, it follows every dialog made as the window's
// child. GUI thread only.

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <utility>
#include <vector>

class QWidget;

namespace TAVO {

class DialogCentring : public QObject
{
    Q_OBJECT

public:
    // Watches window's new child dialogs; owned by window.
    explicit DialogCentring(QWidget *window);

    // Moves box so that its centre is the window's, kept on the window's
    // screen.
    static void centre(QWidget *box, const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QWidget *box);

    QWidget *m_window;
    // The boxes up now, each with where it was put.
    std::vector<std::pair<QPointer<QWidget>, QPoint>> m_placed;
};

}
