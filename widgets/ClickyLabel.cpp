/*
 * Turns a left-button press on a label into a clicked() signal.
 */
#include "ClickyLabel.h"

#include <QMouseEvent>

namespace Vortel {

ClickyLabel::ClickyLabel(QWidget *parent) :
    QLabel(parent)
{
}

void ClickyLabel::mousePressEvent(QMouseEvent *event)
{
    // Other presses go to QLabel's own handling.
    if (event->buttons() & Qt::LeftButton) {
        emit clicked();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

}
