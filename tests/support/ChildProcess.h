#pragma once

#include <functional>
#include <string>

#include <sys/types.h>

// For tests of what only a whole process can change (its user, its mounts,
// its limits) or must leave behind (a save cut off by its death).
namespace TestSupport {

struct ChildOutcome {
    pid_t pid = -1;        // gone, and reaped, by the time it is returned
    int exitStatus = -1;   // the child's exit status; -1 when it did not exit
    std::string text;      // what the body returned, or what it threw
};

// Runs body in a forked child, which then ends with _exit (status 0, or 1
// when the body threw): no destructors or exit handlers of this process run
// there. The body may also end the child itself, as a killed process would.
ChildOutcome runInChild(const std::function<std::string()> &body);

// In a child only: gives the process mounts of its own (with a user
// namespace of its own where we are not root). False when the system
// allows neither.
bool enterPrivateMounts();

}
