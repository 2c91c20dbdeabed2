#include "system/Allocators.h"

namespace Vortel {

float **allocateChannelPointers(int n)
{
    if (n < 0) throw std::bad_alloc();
    // malloc(0) may legitimately return null; one entry's worth keeps "null
    // means refused" true.
    const size_t bytes = (n == 0 ? 1 : size_t(n)) * sizeof(float *);
    void *p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<float **>(p);
}

} // namespace Vortel
