#include "DraggableProgressBar.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Vortel {

DraggableProgressBar::DraggableProgressBar(QWidget *parent) :
    QProgressBar(parent)
{
}

void DraggableProgressBar::setBarText(const QString &text)
{
    m_barText = text;
    update();
}

QString DraggableProgressBar::text() const
{
    if (!m_barText.isEmpty()) return m_barText;
    return QProgressBar::text();
}

float DraggableProgressBar::proportionAt(int x) const
{
    const float inner = float(width() - 8);
    const float proportion = float(std::max(x - 4, 0)) / inner;
    if (std::isnan(proportion)) return 0.f;
    // At 8 pixels or less there is no inner width: the quotient is infinite
    // or negative, so only the ends mean anything.
    if (inner <= 0.f) return std::clamp(proportion, 0.f, 1.f);
    return proportion;
}

void DraggableProgressBar::report(QMouseEvent *event)
{
    // A bar with range 0..0 shows a busy indicator, not a position.
    if (minimum() == 0 && maximum() == 0) return;
    emit pressed(proportionAt(event->pos().x()));
}

void DraggableProgressBar::mousePressEvent(QMouseEvent *event)
{
    report(event);
}

void DraggableProgressBar::mouseReleaseEvent(QMouseEvent *event)
{
    report(event);
}

void DraggableProgressBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    report(event);
}

void DraggableProgressBar::mouseMoveEvent(QMouseEvent *event)
{
    report(event);
}

void DraggableProgressBar::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

}
