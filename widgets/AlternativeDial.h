#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QPolygon>
#include <QString>
#include <QWidget>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Vortel {

class RangeMapper;

// A meter-style rotary dial: a pointer swings over an 88-degree scale with
// notches and labels, on a face plate with a title along its bottom. The
// position changes by sideways drags, the wheel, the arrow and page keys,
// clicks on notches, and Control-click to the default; a double-click is only
// reported. An optional range mapper turns positions into the values the
// owner cares about. GUI thread only.
class AlternativeDial : public QWidget
{
    Q_OBJECT

public:
    explicit AlternativeDial(QWidget *parent = nullptr);
    ~AlternativeDial() override;

    QSize sizeHint() const override;

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int defaultValue() const { return m_default; }
    int value() const { return m_value; }
    int pageStep() const { return m_pageStep; }
    int singleStep() const { return m_singleStep; }
    bool notchesVisible() const { return m_notchesVisible; }
    bool notchesActive() const { return m_notchesActive; }

    // Takes ownership; null removes the mapper. The previous one is deleted.
    void setRangeMapper(RangeMapper *mapper);
    const RangeMapper *rangeMapper() const { return m_mapper.get(); }

    // The mapped value with a mapper, else the position.
    float mappedValue() const;

    void setTitle(const QString &title);
    void setLeftLabel(const QString &label);
    void setRightLabel(const QString &label);
    QString leftLabel() const { return m_leftLabel; }
    QString rightLabel() const { return m_rightLabel; }

    void setNotchLabels(const QMap<int, QString> &labels);
    QMap<int, QString> notchLabels() const { return m_notchLabels; }
    // One label per position, written from the position (or its mapped value,
    // with the unit at the default position).
    void setNotchLabelPositions(const std::set<int> &positions);
    void setMajorNotches(const std::set<int> &positions);
    void setMajorNotches(const QMap<int, QString> &positions);

    // Drops the notch hit regions; the next paint with visible notches
    // rebuilds them.
    void clearNotchRegions();

    // Replaces the pointer drawn from ":dial-arrow.png" (an arrow pointing
    // up; its proportions set where it turns). A null image draws none.
    void setPointerImage(const QImage &image);
    QImage pointerImage() const { return m_pointer; }

    // How much larger than the font the dial was drawn for the widget's font
    // is (its line height over 15 pixels, the 9-point font at 96 dpi), never
    // below 1. The scale's labels, title, notches and pens grow by it.
    float fontScale() const;
    // Fixes the dial's size to the given size times fontScale(), now and
    // whenever the font changes, so that a larger font never cuts the face.
    void setFixedSizeAtReferenceFont(const QSize &size);

signals:
    void valueChanged(int position);
    void doubleClicked();
    // After valueChanged from the user's own moves: how many positions the
    // user moved the dial. Wheel and key steps count before the ends hold
    // the position, so a step up at the maximum is still +1; a drag counts
    // along its own path, past the ends too, so an owner that puts the dial
    // elsewhere during the drag still gets each step once. An owner for which the dial's
    // range is a window onto a wider scale (the pitch dial's semitones
    // within octaves) follows these instead of the positions.
    void stepped(int steps);

public slots:
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setDefaultValue(int position);
    // Clamps and never emits valueChanged.
    void setValue(int position);
    // Kept at least 1: the notches are spaced by it.
    void setPageStep(int step);
    void setSingleStep(int step);
    void setNotchesVisible(bool visible);
    void setNotchesActive(bool active);
    void setDefaultMappedValue(float value);
    // Emits valueChanged with a mapper, not without one.
    void setMappedValue(float value);
    void resetToDefault();
    void setBorderColour(const QColor &colour);
    void setBorderThickness(int pixels);
    void setBackground(const QImage &image);
    void updateMappedValue(int ignored);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Up and Right step up by the single step, Down and Left down; Page Up
    // and Page Down by the page step.
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int clampToRange(long long position) const;
    float angleOf(long long position) const;
    void repaintIfVisible();
    void moveToDefault();
    void handleMove(const QPoint &point);
    void stepBy(int steps);

    int m_minimum = 0;
    int m_maximum = 100;
    int m_default = 0;
    int m_value = 0;
    int m_pageStep = 1;
    int m_singleStep = 1;
    bool m_notchesVisible = false;
    bool m_notchesActive = false;
    float m_defaultMappedValue = 0.f;
    float m_mappedValue = 0.f;
    std::set<int> m_majorNotches;
    QMap<int, QString> m_notchLabels;
    // Each notch's clickable area in widget coordinates, with its position;
    // filled while painting so that hover tests only test stored polygons.
    std::vector<std::pair<QPolygon, int>> m_notchRegions;
    QString m_title;
    QString m_leftLabel;
    QString m_rightLabel;
    bool m_settingMappedValue = false;
    bool m_followsDefault = true;
    bool m_dragging = false;
    int m_dragStartValue = 0;
    // Where the drag itself last put the position, unclamped, whatever the
    // owner has set since.
    long long m_dragLastPosition = 0;
    int m_hoveredNotch = 0;
    bool m_hovering = false;
    QPoint m_pressPoint;
    QElapsedTimer m_pressTime;
    bool m_dragStarted = false;
    QImage m_pointer;
    QImage m_face;
    QColor m_borderColour;
    int m_borderThickness = 3;
    QSize m_referenceSize;
    std::unique_ptr<RangeMapper> m_mapper;
};

}
