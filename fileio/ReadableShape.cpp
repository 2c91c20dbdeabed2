#include "ReadableShape.h"

#include "platform/AudioServiceTypes.h"

namespace Vortel {

size_t rateFromDouble(double rate)
{
    if (!(rate > 0.0)) return 0;
    if (rate > 4294967295.0) return 4294967295u;
    return size_t(rate);
}

QString unreadableShapeReason(size_t channels, double rate)
{
    if (channels > Platform::largestChannelCount) {
        return QString("%1 channels, more than the %2 that can be decoded")
            .arg(channels).arg(Platform::largestChannelCount);
    }
    // Written so that a NaN fails too.
    if (!(rate >= 1.0 && rate <= largestReadableRate)) {
        return QString("sample rate of %1 Hz is outside 1 to %2 Hz")
            .arg(QString::number(rate, 'g', 12)).arg(QString::number(largestReadableRate, 'f', 0));
    }
    return QString();
}

}
