#pragma once

// Aligned sample buffers and per-channel pointer tables. Safe from any thread;
// allocation throws std::bad_alloc, so keep it off the audio path.

#include <cstdlib>
#include <new>
#include <type_traits>

#include "platform/VectorOps.h"

namespace Vortel {

// n uninitialised elements, 32-byte aligned for vector code. Throws
// std::bad_alloc when the allocator refuses, and for n <= 0. Return every such
// buffer through freeAligned, never free or delete.
template <typename T>
T *allocateAligned(int n)
{
    static_assert(std::is_trivial<T>::value, "aligned buffers hold plain values");
    void *p = nullptr;
    if constexpr (std::is_same<T, float>::value) {
        p = Vector::allocateFloat(n);
    } else if constexpr (std::is_same<T, double>::value) {
        p = Vector::allocateDouble(n);
    } else {
        if (n > 0 && size_t(n) <= size_t(0x7fffffff) / sizeof(T)) p = Vector::allocateBytes(int(size_t(n) * sizeof(T)));
    }
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
}

// Returns a buffer from allocateAligned; null is ignored.
template <typename T>
void freeAligned(T *p)
{
    Vector::deallocate(const_cast<void *>(static_cast<const void *>(p)));
}

// A table of n float pointers from the process heap, uninitialised; release
// it with free. Throws std::bad_alloc when the heap refuses or n is negative.
float **allocateChannelPointers(int n);

} // namespace Vortel
