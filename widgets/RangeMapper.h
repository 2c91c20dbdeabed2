#pragma once

#include <QString>

namespace Vortel {

// Converts between the integer positions of a dial and the values those
// positions stand for, and names the values' unit. GUI thread only.
class RangeMapper
{
public:
    virtual ~RangeMapper();

    virtual int valueToPosition(float value) const = 0;
    virtual float positionToValue(int position) const = 0;

    // The unit of the values, drawn after the label at the dial's default
    // position. Empty unless a mapper names one.
    virtual QString unitSuffix() const;
};

}
