#pragma once

// Where a person clicks to hit one of a dial's notches.

#include "widgets/AlternativeDial.h"

#include <QFontMetrics>
#include <QPoint>

#include <cmath>

namespace TestEvents {

// On the ray at the position's angle (88 degrees of scale, clockwise from
// straight up), a little outside the scale arc. The dial builds its hit
// regions while painting: grab() it first.
inline QPoint dialNotchPoint(const Vortel::AlternativeDial &dial, int position)
{
    const double fh = QFontMetrics(dial.font()).height();
    const double s = 1.2 * dial.height();
    const double d = s - 4 * fh;
    const double cx = dial.width() / 2.0;
    const double cy = s / 2.0 + 2.0;
    const double degrees = double(position - dial.minimum()) * 88.0 /
        (dial.maximum() - dial.minimum()) - 44.0;
    const double radians = degrees * M_PI / 180.0;
    const double r = d / 2.0 + 8.0;
    return QPoint(int(std::lround(cx + r * std::sin(radians))),
                  int(std::lround(cy - r * std::cos(radians))));
}

}
