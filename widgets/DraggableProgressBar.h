#pragma once

#include <QProgressBar>
#include <QString>

namespace Vortel {

// The play-position bar: every press, release, double-click and move over it
// reports the proportion of the bar under the pointer through pressed(float),
// so the owner can jump there. The wheel does nothing. GUI thread only.
class DraggableProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit DraggableProgressBar(QWidget *parent = nullptr);

    // Shown in place of the percentage while not empty.
    void setBarText(const QString &text);
    QString text() const override;

    // The proportion of the bar's inner width (4 pixels of frame each side)
    // left of x: 0 at x = 4, 1 at width - 4, more beyond that. A bar too
    // narrow to have an inner width answers within 0..1, never NaN.
    float proportionAt(int x) const;

signals:
    void pressed(float proportion);
    // Declared for owners that connect to them; the bar reports everything
    // through pressed(float).
    void clicked(float proportion);
    void dragged(float proportion);
    void doubleClicked(float proportion);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void report(QMouseEvent *event);

    QString m_barText;
};

}
