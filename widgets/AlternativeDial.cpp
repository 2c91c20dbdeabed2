/*
 * Implements a rotary dial that draws its integer position as a pointer swinging over an 88-degree
 * arc, keeping the position within [minimum, maximum] with the minimum always below the maximum.
 * Setters change the position and refresh the optional mapper's float value through
 * updateMappedValue, which the constructor also connects to valueChanged. m_settingMappedValue
 * suppresses that refresh while setMappedValue emits. User input (drag, wheel, keys, notch clicks,
 * Control-click) moves the position and then emits valueChanged and stepped. The first paint after
 * clearNotchRegions builds the notch hit polygons, and handleMove reads them back, so any change
 * to notch geometry must clear them.
 */
#include "AlternativeDial.h"

#include "RangeMapper.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>

namespace Vortel {

namespace {

// The scale arc spans 88 degrees, centred on straight up.
constexpr float scaleDegrees = 88.f;
// angleOf subtracts this, so the minimum sits at -44 degrees and the maximum at +44.
constexpr float halfScaleDegrees = 44.f;

// The line height of the font the dial's fixed pixel sizes were drawn for:
// the 9-point sans-serif at 96 dpi.
constexpr float referenceFontHeight = 15.f;

// Truncates towards zero like a C cast, but keeps NaN and out-of-range
// values defined (a cast of those to int is undefined).
long long truncateToPosition(double x)
{
    // NaN would pass through std::clamp unchanged, because every comparison with it is false.
    if (std::isnan(x)) return 0;
    x = std::clamp(x, double(INT_MIN), double(INT_MAX));
    // Within int range this truncates, e.g. -2.7 gives -2 and 2.7 gives 2.
    return (long long)x;
}

}

// Both images load from resources; a missing one gives a null image, which paintEvent handles by
// drawing no pointer or no face brush.
AlternativeDial::AlternativeDial(QWidget *parent) :
    QWidget(parent),
    m_pointer(QStringLiteral(":dial-arrow.png")),
    m_face(QStringLiteral(":dial-bg.png")),
    m_borderColour(QStringLiteral("#b0b0b0"))
{
    setObjectName(QStringLiteral("alternativeDial"));
    // Focus for the arrow and page keys; the window's play keys still reach
    // the window, since the dial claims no printable key.
    setFocusPolicy(Qt::StrongFocus);
    // Because this connection is made in the constructor, this slot runs before any receiver the
    // owner connects later, so those receivers read a current mappedValue().
    connect(this, &AlternativeDial::valueChanged, this, &AlternativeDial::updateMappedValue);
}

AlternativeDial::~AlternativeDial() = default;

QSize AlternativeDial::sizeHint() const
{
    return QSize(100, 100);
}

int AlternativeDial::clampToRange(long long position) const
{
    // The long long parameter lets callers pass sums such as position plus steps without int
    // overflow, and the result always fits an int because both bounds are ints.
    return int(std::clamp<long long>(position, m_minimum, m_maximum));
}

float AlternativeDial::angleOf(long long position) const
{
    // The mapping is linear from -44 to +44 degrees, e.g. range 0..100 at position 25 gives
    // 25*88/100-44 = -22; the range is taken in long long so a full-int range does not overflow.
    return float(position - m_minimum) * scaleDegrees /
        float((long long)m_maximum - m_minimum) - halfScaleDegrees;
}

void AlternativeDial::repaintIfVisible()
{
    // A hidden dial requests no update; Qt paints it when it is shown.
    if (isVisible()) update();
}

void AlternativeDial::setRangeMapper(RangeMapper *mapper)
{
    // Passing the current mapper again returns early, because reset would otherwise delete the
    // mapper still in use.
    if (mapper == m_mapper.get()) return;
    m_mapper.reset(mapper);
    // Recomputes the mapped value for the current position under the new mapper, or falls back to
    // the plain position with none; no signal is emitted.
    updateMappedValue(m_value);
}

float AlternativeDial::mappedValue() const
{
    return m_mapper ? m_mappedValue : float(m_value);
}

void AlternativeDial::setTitle(const QString &title)
{
    m_title = title;
    update();
}

void AlternativeDial::setLeftLabel(const QString &label)
{
    m_leftLabel = label;
    update();
}

void AlternativeDial::setRightLabel(const QString &label)
{
    m_rightLabel = label;
    update();
}

void AlternativeDial::setNotchLabels(const QMap<int, QString> &labels)
{
    m_notchLabels = labels;
    update();
}

void AlternativeDial::setNotchLabelPositions(const std::set<int> &positions)
{
    // All labels are replaced. With a mapper each label is the position's mapped value, and the
    // default position also gets the unit suffix; without a mapper the label is the position
    // number.
    m_notchLabels.clear();
    for (int position : positions) {
        if (m_mapper) {
            const float value = m_mapper->positionToValue(position);
            if (position == m_default) {
                m_notchLabels[position] =
                    QStringLiteral("%1%2").arg(value).arg(m_mapper->unitSuffix());
            } else {
                m_notchLabels[position] = QStringLiteral("%1").arg(value);
            }
        } else {
            m_notchLabels[position] = QStringLiteral("%1").arg(position);
        }
    }
    update();
}

void AlternativeDial::setMajorNotches(const std::set<int> &positions)
{
    // Unlike the QMap overload this requests no repaint, so the new set shows at the next paint.
    m_majorNotches = positions;
}

void AlternativeDial::setMajorNotches(const QMap<int, QString> &positions)
{
    // Only the keys are used; the label strings are dropped.
    m_majorNotches.clear();
    for (auto i = positions.constBegin(); i != positions.constEnd(); ++i) {
        m_majorNotches.insert(i.key());
    }
    update();
}

void AlternativeDial::clearNotchRegions()
{
    m_notchRegions.clear();
}

void AlternativeDial::setMinimum(int minimum)
{
    if (minimum == m_minimum) return;
    // The maximum must stay above the minimum, and it cannot go past INT_MAX.
    m_minimum = std::min(minimum, INT_MAX - 1);
    if (m_minimum >= m_maximum) m_maximum = m_minimum + 1;
    // The position is clamped again and the mapped value follows if it moved, but valueChanged is
    // not emitted.
    const int clamped = clampToRange(m_value);
    if (clamped != m_value) {
        m_value = clamped;
        updateMappedValue(m_value);
    }
    // Notch angles and spacing depend on the range, so the hit polygons must be rebuilt.
    clearNotchRegions();
    update();
}

void AlternativeDial::setMaximum(int maximum)
{
    if (maximum == m_maximum) return;
    // Mirrors setMinimum: the floor at INT_MIN + 1 keeps minimum = maximum - 1 representable.
    m_maximum = std::max(maximum, INT_MIN + 1);
    if (m_maximum <= m_minimum) m_minimum = m_maximum - 1;
    const int clamped = clampToRange(m_value);
    if (clamped != m_value) {
        m_value = clamped;
        updateMappedValue(m_value);
    }
    clearNotchRegions();
    update();
}

void AlternativeDial::setDefaultValue(int position)
{
    if (position == m_default) return;
    m_default = position;
    // Without a mapper the stored default mapped value is left unchanged.
    if (m_mapper) m_defaultMappedValue = m_mapper->positionToValue(position);
    // A dial still following its default moves along with it.
    if (m_followsDefault) moveToDefault();
}

void AlternativeDial::moveToDefault()
{
    if (m_default != m_value) {
        // The default may lie outside the range, so the clamped position can still differ from
        // m_default afterwards.
        m_value = clampToRange(m_default);
        updateMappedValue(m_value);
        repaintIfVisible();
    }
    m_followsDefault = true;
    // This is emitted even when the position did not move.
    emit valueChanged(m_value);
}

void AlternativeDial::setValue(int position)
{
    if (position == m_value) return;
    // Any explicit set that changes the position stops the dial from following its default.
    m_followsDefault = false;
    m_value = clampToRange(position);
    updateMappedValue(m_value);
    repaintIfVisible();
}

void AlternativeDial::setPageStep(int step)
{
    // The notch loop advances by the page step; zero or less would never end.
    m_pageStep = std::max(1, step);
    clearNotchRegions();
}

void AlternativeDial::setSingleStep(int step)
{
    // Only stored and reported: nothing in the dial steps by it.
    m_singleStep = step;
    clearNotchRegions();
}

void AlternativeDial::setNotchesVisible(bool visible)
{
    m_notchesVisible = visible;
    clearNotchRegions();
    update();
}

void AlternativeDial::setNotchesActive(bool active)
{
    m_notchesActive = active;
    setMouseTracking(active);
    update();
}

void AlternativeDial::setDefaultMappedValue(float value)
{
    m_defaultMappedValue = value;
    if (m_mapper) m_default = m_mapper->valueToPosition(value);
    if (m_followsDefault) moveToDefault();
}

void AlternativeDial::setMappedValue(float value)
{
    // Exact float comparison: repeating the current mapped value does nothing at all.
    if (value == m_mappedValue) return;

    if (m_mapper) {
        // The mapper chooses the position, but the mapped value stored is the one given, so it can
        // fall between positions.
        const int position = m_mapper->valueToPosition(value);
        // While set, the valueChanged -> updateMappedValue connection leaves
        // the value given here in place instead of the position's own value.
        m_settingMappedValue = true;
        m_mappedValue = value;
        if (position != m_value) {
            m_followsDefault = false;
            m_value = clampToRange(position);
            repaintIfVisible();
        }
        // This is emitted even if the position stayed, so owners see the new mapped value; the
        // flag is cleared only after every receiver has run.
        emit valueChanged(m_value);
        m_settingMappedValue = false;
        return;
    }

    // Without a mapper the value is truncated to a position, e.g. 42.9 gives 42, m_mappedValue
    // becomes the clamped position rather than the value given, and no signal is emitted.
    const long long position = truncateToPosition(value);
    if (position != m_value) {
        m_followsDefault = false;
        m_value = clampToRange(position);
    }
    m_mappedValue = float(m_value);
    repaintIfVisible();
}

void AlternativeDial::resetToDefault()
{
    // Nothing is emitted when the dial is already at its default. Otherwise stepped reports the
    // actual move, e.g. from 30 to a default of 10 gives -20.
    if (m_value == m_default) return;
    const int before = m_value;
    m_value = clampToRange(m_default);
    updateMappedValue(m_value);
    repaintIfVisible();
    m_followsDefault = true;
    std::cerr << "m_value = " << m_value << ", m_default = " << m_default
              << ", min = " << m_minimum << ", max = " << m_maximum << std::endl;
    emit valueChanged(m_value);
    if (m_value != before) emit stepped(m_value - before);
}

void AlternativeDial::setBorderColour(const QColor &colour)
{
    m_borderColour = colour;
    update();
}

void AlternativeDial::setBorderThickness(int pixels)
{
    m_borderThickness = pixels;
    update();
}

void AlternativeDial::setBackground(const QImage &image)
{
    m_face = image;
    update();
}

void AlternativeDial::setPointerImage(const QImage &image)
{
    m_pointer = image;
    update();
}

float AlternativeDial::fontScale() const
{
    // For example, a 20-pixel line height gives 20/15 = 1.33, while any smaller font still gives
    // 1, so the drawn sizes never shrink.
    return std::max(1.f, float(QFontMetrics(font()).height()) / referenceFontHeight);
}

void AlternativeDial::setFixedSizeAtReferenceFont(const QSize &size)
{
    // The size is remembered so that changeEvent can apply it again after a font change.
    m_referenceSize = size;
    const float scale = fontScale();
    // Sizes are rounded up, e.g. 100 x 80 at scale 1.33 gives 134 x 107.
    setFixedSize(int(std::ceil(float(size.width()) * scale)), int(std::ceil(float(size.height()) * scale)));
}

void AlternativeDial::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // The notch targets were laid out for the old font.
        clearNotchRegions();
        // An invalid reference size means setFixedSizeAtReferenceFont was never called, so the
        // size is left alone.
        if (m_referenceSize.isValid()) setFixedSizeAtReferenceFont(m_referenceSize);
    }
    QWidget::changeEvent(event);
}

void AlternativeDial::updateMappedValue(int)
{
    // setMappedValue has already stored the exact value it was given.
    if (m_settingMappedValue) return;
    m_mappedValue = m_mapper ? m_mapper->positionToValue(m_value) : float(m_value);
}

void AlternativeDial::mousePressEvent(QMouseEvent *event)
{
    // Hovering is refreshed from the press point first, so a click on a notch works even without
    // an earlier move event.
    handleMove(event->pos());

    if (event->button() != Qt::LeftButton) return;

    if (event->modifiers() & Qt::ControlModifier) {
        // Control-click resets to the default and starts no drag.
        resetToDefault();
        return;
    }

    if (m_hovering) {
        const int before = m_value;
        // Clicking a hovered notch jumps straight to it, and the drag armed below then starts from
        // that notch.
        m_value = clampToRange(m_hoveredNotch);
        m_followsDefault = false;
        update();
        const int clicked = m_value;
        emit valueChanged(m_value);
        if (clicked != before) emit stepped(clicked - before);
    }

    // Every left press arms a drag, but handleMove moves nothing until the drag has started.
    m_dragging = true;
    // From wherever the owner left the position after the click.
    m_dragStartValue = m_value;
    m_dragLastPosition = m_value;
    m_pressPoint = event->pos();
    m_pressTime.start();
    m_dragStarted = false;
}

void AlternativeDial::mouseReleaseEvent(QMouseEvent *event)
{
    // The release point is applied as one last drag move before the drag ends.
    if (!m_dragging) return;
    handleMove(event->pos());
    m_dragging = false;
    update();
}

void AlternativeDial::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked();
}

void AlternativeDial::mouseMoveEvent(QMouseEvent *event)
{
    handleMove(event->pos());
}

void AlternativeDial::handleMove(const QPoint &point)
{
    const bool wasHovering = m_hovering;
    m_hovering = false;

    if (m_dragging) {
        const float dx = float(point.x() - m_pressPoint.x());
        const float dy = float(point.y() - m_pressPoint.y());
        float distance = dx;
        // Moving below the press point makes sideways movement count for more.
        if (dy > 0.f) distance *= 1.f + dy / (0.2f * float(height()));

        if (!m_dragStarted) {
            const qint64 waited = m_pressTime.elapsed();
            // The drag starts after two thirds of the double-click interval or 7 pixels of
            // weighted movement, so a quick click or double-click does not nudge the position.
            if (waited >= 2 * QApplication::doubleClickInterval() / 3 ||
                std::fabs(distance) >= 7.f) {
                m_dragStarted = true;
            } else {
                return;
            }
        }
        // This guards the division by the width below.
        if (width() <= 0) return;

        // 1.5 widget widths sweep the whole range.
        const double range = double((long long)m_maximum - m_minimum);
        // For example, range 100 on a 200-pixel-wide dial: 30 pixels to the right give 100*30/300
        // = 10 positions, and truncation keeps small movements at 0.
        const long long step = truncateToPosition(range * distance / (width() * 1.5));
        // The drag's own path goes on past the ends: its steps do, the
        // position holds.
        const long long path = (long long)m_dragStartValue + step;
        if (path != m_dragLastPosition) {
            // steps follows the unclamped path, so pulling back from beyond an end reports each
            // retraced step, while the position only moves once the path re-enters the range.
            const int steps = int(std::clamp<long long>(path - m_dragLastPosition, INT_MIN, INT_MAX));
            const int before = clampToRange(m_dragLastPosition);
            m_dragLastPosition = path;
            const int position = clampToRange(path);
            // valueChanged needs a real change both along the clamped path and from the current
            // position, which the owner may have set elsewhere during the drag.
            if (position != before && position != m_value) {
                m_value = position;
                m_followsDefault = false;
                // repaint paints immediately instead of queuing, so the pointer keeps up with the
                // drag.
                repaint();
                emit valueChanged(m_value);
            }
            emit stepped(steps);
        }
        return;
    }

    if (!m_notchesActive) return;

    // Where polygons overlap the last match wins, and each match also requests a repaint.
    for (const auto &region : m_notchRegions) {
        if (region.first.containsPoint(point, Qt::OddEvenFill)) {
            m_hovering = true;
            m_hoveredNotch = region.second;
            update();
        }
    }
    // Moving off every notch repaints once to remove the highlight.
    if (!m_hovering && wasHovering) update();
}

void AlternativeDial::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // A purely horizontal or empty scroll carries no direction for the dial.
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();

    // A standard 120 notch gives 1 step and 240 gives 2; smaller deltas from fine-grained devices
    // still give one step in their direction.
    int steps = delta / 100;
    if (steps == 0) steps = delta > 0 ? 1 : -1;
    stepBy(steps);
}

void AlternativeDial::keyPressEvent(QKeyEvent *event)
{
    int steps = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: steps = m_singleStep; break;
    case Qt::Key_Down:
    case Qt::Key_Left: steps = -m_singleStep; break;
    case Qt::Key_PageUp: steps = m_pageStep; break;
    case Qt::Key_PageDown: steps = -m_pageStep; break;
    // Every other key, printable ones included, goes to QWidget, which lets it propagate to the
    // parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
    // A zero single step still accepts the key but moves nothing.
    if (steps != 0) stepBy(steps);
}

// The wheel's and the keys' move: valueChanged in every case, also when a
// limit keeps the position, then the steps asked for.
void AlternativeDial::stepBy(int steps)
{
    // The sum is taken in long long so steps at the int limits cannot overflow.
    const int position = clampToRange((long long)m_value + steps);
    if (position != m_value) {
        m_value = position;
        m_followsDefault = false;
    }
    // The mapped value is refreshed even if a limit held the position, and before valueChanged
    // goes out.
    updateMappedValue(m_value);
    repaintIfVisible();
    emit valueChanged(m_value);
    emit stepped(steps);
}

void AlternativeDial::leaveEvent(QEvent *)
{
    // Leaving the widget removes any notch highlight.
    if (!m_hovering) return;
    m_hovering = false;
    update();
}

void AlternativeDial::paintEvent(QPaintEvent *)
{
    QPainter paint(this);
    paint.setRenderHint(QPainter::Antialiasing, true);
    paint.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // Geometry in single precision; int() truncates towards zero.
    const float w = float(width());
    const float h = float(height());
    const float iw = float(m_pointer.width());
    const float ih = float(m_pointer.height());
    const float fh = float(QFontMetrics(font()).height());
    // 1 at the font the pixel sizes below were drawn for.
    const float k = fontScale();
    // Pixel sizes scale with the font and round to at least 1, e.g. 9 at k = 1.33 gives 12.
    const auto scaled = [k](float pixels) { return std::max(1, int(std::lround(pixels * k))); };

    // For example, a 100-pixel-high dial with a 15-pixel line height gives a face of 120, a scale
    // of 60 (inset one line height twice on each side) and a pointer length of about 31.6.
    const float faceDiameter = 1.2f * h;
    const float scaleDiameter = faceDiameter - 4.f * fh;
    // 10/19 as a double constant: the product is rounded to single precision
    // once, not the constant first.
    const float pointerLength = float(double(scaleDiameter) * 0.5263157894736842);
    const float cx = w / 2.f;
    // The circle's top edge sits 2 pixels below the widget's top.
    const float cy = faceDiameter / 2.f + 2.f;

    // 1. The face: the top of the face circle, closed by the bottom of the
    // same circle raised so that the plate is a band under the scale.
    {
        const QRectF upper(int(cx - faceDiameter / 2.f), int(cy - faceDiameter / 2.f),
                           int(faceDiameter), int(faceDiameter));
        const QRectF lower(int(cx - faceDiameter / 2.f),
                           int(fh + (cy - faceDiameter / 2.f) - pointerLength),
                           int(faceDiameter), int(faceDiameter));
        QPainterPath path;
        // Qt arc angles start at three o'clock and run anticlockwise: the top arc covers 46 to 134
        // degrees, and the lower circle's arc from 226 crosses its bottom to close the band.
        path.arcMoveTo(upper, 46);
        path.arcTo(upper, 46, 88);
        path.arcTo(lower, 226, 88);
        path.closeSubpath();

        paint.setPen(QPen(m_borderColour, m_borderThickness, Qt::SolidLine,
                          Qt::SquareCap, Qt::RoundJoin));
        // Without a face image the plate is only outlined.
        if (m_face.isNull()) paint.setBrush(Qt::NoBrush);
        else {
            // The face was drawn for the 96-dpi size: scaled with the dial, a
            // larger dial shows it whole instead of tiling it.
            QBrush face(m_face);
            face.setTransform(QTransform::fromScale(k, k));
            paint.setBrush(face);
        }
        paint.drawPath(path);
        paint.setBrush(Qt::NoBrush);
    }

    // 2. The scale arc.
    const QColor textColour = palette().color(QPalette::Active, QPalette::WindowText);
    paint.setPen(QPen(textColour, 2.f * k, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // drawArc takes sixteenths of a degree, so this draws the same 46 to 134 degree span as the
    // face's top edge.
    paint.drawArc(QRect(int(cx - scaleDiameter / 2.f), int(cy - scaleDiameter / 2.f),
                        int(scaleDiameter), int(scaleDiameter)),
                  46 * 16, 88 * 16);

    // 3. Notch pen and font.
    paint.setPen(QPen(textColour, k));
    QFont notchFont = paint.font();
    notchFont.setPixelSize(scaled(9.f));
    paint.setFont(notchFont);

    // 4. Notches.
    if (m_notchesVisible) {
        // A page step wider than the range still gives one interval.
        const long long range = (long long)m_maximum - m_minimum;
        // For example, range 100 with page step 10 gives 10 intervals of 8.8 degrees, and a page
        // step of 200 still gives one interval of 88.
        const long long intervals = std::max<long long>(1, range / m_pageStep);
        const float spacing = scaleDegrees / float(intervals);
        // Regions are built only when a paint finds them cleared, and are reused until something
        // clears them again.
        const bool buildRegions = m_notchRegions.empty();
        const QFontMetrics metrics = paint.fontMetrics();
        // Each hit rectangle is centred on its notch and reaches from 20 scaled pixels outside the
        // arc to 4 inside, in the notch's rotated frame.
        const QRect hitRect(QPoint(int(-spacing / 2.f), -scaled(20.f)),
                            QPoint(int(spacing) + int(-spacing / 2.f) - 1, scaled(4.f)));

        // p is long long so adding the page step cannot overflow at INT_MAX; notches start at the
        // minimum, so the maximum gets one only when the range is a multiple of the page step.
        for (long long p = m_minimum; p <= m_maximum; p += m_pageStep) {
            const int position = int(p);
            // Without explicit major notches, the minimum, the default and the maximum are major.
            const bool major = m_majorNotches.empty()
                ? (position == m_minimum || position == m_default || position == m_maximum)
                : m_majorNotches.count(position) > 0;
            const bool labelled = m_notchLabels.isEmpty()
                ? major : m_notchLabels.contains(position);

            paint.resetTransform();
            paint.translate(cx, cy);
            paint.rotate(angleOf(p));
            paint.translate(0, -scaleDiameter / 2.f);

            if (buildRegions) {
                // The rectangle is mapped through the whole painter transform, so the stored
                // polygon is in widget coordinates.
                m_notchRegions.emplace_back(paint.transform().mapToPolygon(hitRect), position);
            }

            const bool hovered = m_hovering && m_hoveredNotch == position;
            if (hovered) {
                paint.save();
                paint.setPen(QPen(Qt::red, 2.f * k));
            }
            // Hovered notches are longest at 8, then major at 6 and minor at 4, each times the
            // font scale.
            const float length = (hovered ? 8.f : major ? 6.f : 4.f) * k;
            paint.drawLine(QPointF(0, -length), QPointF(0, 0));

            const auto label = m_notchLabels.constFind(position);
            // Text is drawn only for positions that have an entry in m_notchLabels.
            if (labelled && label != m_notchLabels.constEnd()) {
                const float textWidth = float(metrics.horizontalAdvance(*label));
                int x;
                // End labels are shifted inward: at the minimum a third of the text lies left of
                // the notch, at the maximum two thirds, and elsewhere the label is centred.
                if (position == m_minimum) x = int(-textWidth / 3.f);
                else if (position == m_maximum) x = int(-2.f * textWidth / 3.f);
                else x = int(-textWidth / 2.f);
                // The baseline lies 7 scaled pixels plus one ascent outward from the arc.
                paint.drawText(x, int(-7.f * k - float(metrics.ascent())), *label);
            }
            if (hovered) paint.restore();
        }
        // Later drawing starts from an untransformed painter.
        paint.resetTransform();
    }

    // 5. Side labels.
    if (!m_leftLabel.isEmpty() || !m_rightLabel.isEmpty()) {
        QFont sideFont = paint.font();
        sideFont.setPixelSize(scaled(10.f));
        sideFont.setItalic(true);
        paint.setFont(sideFont);
        // Both side labels share a baseline two thirds of the way down, inset from each edge by
        // half the pointer image's width.
        const int y = int(h * 2.f / 3.f);
        if (!m_leftLabel.isEmpty()) {
            paint.drawText(int(iw / 2.f), y, m_leftLabel);
        }
        if (!m_rightLabel.isEmpty()) {
            const float textWidth = float(paint.fontMetrics().horizontalAdvance(m_rightLabel));
            paint.drawText(int(w - iw / 2.f - textWidth), y, m_rightLabel);
        }
    }

    // 6. Title, letter by letter along the bottom of a circle under the dial.
    if (!m_title.isEmpty()) {
        QFont titleFont = paint.font();
        titleFont.setItalic(false);
        titleFont.setPixelSize(scaled(11.f));
        titleFont.setWeight(75);
        paint.setFont(titleFont);
        const QFontMetrics metrics = paint.fontMetrics();
        const float titleHeight = float(metrics.height());
        // The title moves further down to clear the notches and, when there are notch labels, one
        // more line height.
        const float extra = (m_notchesVisible ? 6.f * k : 0.f) +
            (m_notchLabels.isEmpty() ? 0.f : titleHeight);
        const int letters = m_title.length();
        for (int i = 0; i < letters; ++i) {
            const QString letter(m_title.at(i));
            const float letterWidth = float(metrics.horizontalAdvance(letter));
            paint.resetTransform();
            paint.translate(cx, cy - pointerLength + titleHeight);
            // Letters sit about 9.78 degrees apart around straight down, e.g. 5 letters run from
            // +19.6 to -19.6 degrees.
            paint.rotate(-(float(i) * 9.777779f - float(letters - 1) * 4.888889f));
            // Translating after the rotation places each letter on a circle of the scale's radius,
            // upright along its radius.
            paint.translate(0, scaleDiameter / 2.f);
            paint.drawText(int(-letterWidth / 2.f),
                           int(float(metrics.ascent()) + extra - 1.f), letter);
        }
        paint.resetTransform();
    }

    // 7. Pointer: R long, turning about a point iw/2 above its lower end.
    // Without its image there is nothing to scale (and ih would be 0).
    if (!m_pointer.isNull()) {
        paint.translate(cx, cy);
        // The uniform scale makes the image's height equal pointerLength in widget pixels, so the
        // offsets below are in image pixels.
        paint.scale(pointerLength / ih, pointerLength / ih);
        paint.rotate(angleOf(m_value));
        // This puts the pivot, centred and iw/2 above the image's bottom, at the dial's centre;
        // for a 26 x 92 arrow that is 13 pixels up.
        paint.translate(-iw / 2.f, iw / 2.f - ih);
        paint.drawImage(0, 0, m_pointer);
    }
}

}
