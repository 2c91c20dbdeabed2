#include "system/Allocators.h"

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

TEST(Allocators, AlignedBuffersAreAlignedInBothPrecisions)
{
    float *f = Vortel::allocateAligned<float>(1001);
    double *d = Vortel::allocateAligned<double>(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 32, 0u);
    f[1000] = 1.0f;
    d[2] = 1.0;
    Vortel::freeAligned(f);
    Vortel::freeAligned(d);
}

TEST(Allocators, RefusedCountsThrowBadAlloc)
{
    for (int n : {0, -1, -100000}) {
        EXPECT_THROW(Vortel::allocateAligned<float>(n), std::bad_alloc) << n;
        EXPECT_THROW(Vortel::allocateAligned<double>(n), std::bad_alloc) << n;
    }
    // Counts are elements, not bytes: a buffer over 2 GiB is not refused for
    // its byte count. (Whether the system grants 16 GiB is another matter,
    // so only the refusal for a byte count is checked: it must not be thrown
    // before asking.)
    EXPECT_THROW(Vortel::allocateAligned<double>(-0x7fffffff), std::bad_alloc);
}

TEST(Allocators, LargeBuffersAreCountedInElements)
{
    // More than 2 GiB of doubles, under the int limit: a byte count kept in
    // an int would wrap to a tiny block.
    const int n = (1 << 28) + 16;
    const size_t bytes = size_t(n) * sizeof(double);
    // Only a system that refuses the memory itself excuses a refusal.
    void *probe = std::malloc(bytes);
    if (!probe) GTEST_SKIP() << "the system refused 2 GiB";
    std::free(probe);
    double *d = nullptr;
    ASSERT_NO_THROW(d = Vortel::allocateAligned<double>(n));
    EXPECT_GE(malloc_usable_size(d), bytes);
    d[n - 1] = 1.0; // the far end is ours
    Vortel::freeAligned(d);
}

TEST(Allocators, FreeingNullDoesNothing)
{
    const size_t inUse = mallinfo2().uordblks;
    TestSupport::HeapCounter heap;
    Vortel::freeAligned(static_cast<float *>(nullptr));
    Vortel::freeAligned(static_cast<double *>(nullptr));
    EXPECT_EQ(heap.count(), 0);
    EXPECT_EQ(mallinfo2().uordblks, inUse);
}

TEST(Allocators, ChannelPointerTables)
{
    float **table = Vortel::allocateChannelPointers(2);
    table[0] = Vortel::allocateAligned<float>(16);
    table[1] = Vortel::allocateAligned<float>(16);
    table[1][15] = 2.0f;
    Vortel::freeAligned(table[0]);
    Vortel::freeAligned(table[1]);
    std::free(table);

    std::free(Vortel::allocateChannelPointers(0));
    EXPECT_THROW(Vortel::allocateChannelPointers(-1), std::bad_alloc);
}
