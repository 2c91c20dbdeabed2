#include "dsp/RingBuffer.h"

#include <cstdio>
#include <iostream>

namespace Vortel {
namespace RingBufferWarnings {

namespace {

// A chain of << would be several writes, between which another thread's line
// can slip in; one formatted line is one write.
void printLine(const char *line, int length)
{
    if (length <= 0) return;
    std::cerr.write(line, length);
    std::cerr.flush();
}

template <typename... Args>
void printFormatted(const char *format, Args... args)
{
    char line[160];
    const int length = std::snprintf(line, sizeof line, format, args...);
    printLine(line, length < int(sizeof line) ? length : int(sizeof line) - 1);
}

} // namespace

void notEnoughData(const char *operation, int requested, int available)
{
    printFormatted("WARNING: RingBuffer::%s: %d requested, only %d available\n", operation, requested, available);
}

void notEnoughRoom(const char *operation, int requested, int room)
{
    printFormatted("WARNING: RingBuffer::%s: %d requested, only room for %d\n", operation, requested, room);
}

void noSample()
{
    static const char line[] = "WARNING: RingBuffer::readOne: no sample available\n";
    printLine(line, int(sizeof line) - 1);
}

} // namespace RingBufferWarnings
} // namespace Vortel

// The two instances the program uses, compiled once here.
template class Vortel::RingBuffer<float>;
template class Vortel::RingBuffer<int>;
