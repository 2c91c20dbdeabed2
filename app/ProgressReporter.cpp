/*
 * The base reporter's input wait just sleeps the given milliseconds, ignoring seconds read.
 */
#include "ProgressReporter.h"

#include <chrono>
#include <thread>

namespace TAVO {

ProgressReporter::~ProgressReporter() {}

void ProgressReporter::waitForInput(double, int waitMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMilliseconds));
}

}
