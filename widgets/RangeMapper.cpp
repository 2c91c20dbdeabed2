/*
 * Out-of-line destructor and the default empty unit suffix for dial mappers.
 */
#include "RangeMapper.h"

namespace Vortel {

RangeMapper::~RangeMapper() = default;

QString RangeMapper::unitSuffix() const
{
    return QString();
}

}
