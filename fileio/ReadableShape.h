#ifndef VORTEL_FILEIO_READABLESHAPE_H
#define VORTEL_FILEIO_READABLESHAPE_H

// The channel counts and sample rates the readers accept, shared by both
// platform readers so that they refuse the same files at open. Any thread.

#include <QString>

#include <cstddef>

namespace Vortel {

// Rates beyond this are no audio anyone records; a header claiming one is
// damaged or hostile.
constexpr double largestReadableRate = 768000.0;

// A platform rate as a whole number of frames per second: truncated toward
// zero, 0 when not positive, 4294967295 when larger than that.
size_t rateFromDouble(double rate);

// Empty when audio of this shape can be decoded; otherwise the reason for
// refusing it, naming the offending value.
QString unreadableShapeReason(size_t channels, double rate);

}

#endif
