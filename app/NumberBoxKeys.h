#pragma once

// Keeps the window's play keys working while one of its number boxes has the
// focus. A line edit claims every printable key before the window's shortcuts
// see it, so Space and P would be typed into the box (where Space blanks it)
// instead of playing. Watched boxes commit what was typed and hand the focus
// back to the window on Enter, Space and P; the play keys then reach the
// window's shortcuts and are never typed into a box. GUI thread only.

#include <QKeySequence>
#include <QList>
#include <QObject>

class QAbstractSpinBox;
class QKeyEvent;
class QWidget;

namespace TAVO {

class NumberBoxKeys : public QObject
{
public:
    // playKeys: the single-key sequences of the window's play shortcuts.
    NumberBoxKeys(QWidget *window, const QList<QKeySequence> &playKeys);

    void watch(QAbstractSpinBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isPlayKey(const QKeyEvent *event) const;
    void commitAndLeave(QAbstractSpinBox *box);

    QWidget *m_window;
    QList<QKeySequence> m_playKeys;
};

}
