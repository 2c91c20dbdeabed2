#pragma once

// The address space this process uses now, in bytes, for tests that cap it
// (RLIMIT_AS) a little above what is in use to make an allocation fail.
// Header only; Linux.

#include <fstream>
#include <string>

namespace TestSupport {

inline unsigned long long currentAddressSpace()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            unsigned long long kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

}
