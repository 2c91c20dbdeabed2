#include "support/HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The counter replaces the global operator new family; malloc and friends are
// counted through the glibc entry points that the C library exports under
// their internal names, so that code calling them directly is seen too.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

thread_local long t_allocations = 0;
std::atomic<long> g_allocations{0};
// The value of t_allocations at which the next call fails; -1 for none.
thread_local long t_failAt = -1;
thread_local bool t_failed = false;

// Counts one call; false when this call is to fail.
inline bool countOne()
{
    const long call = t_allocations++;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (call != t_failAt) return true;
    t_failAt = -1;
    t_failed = true;
    return false;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MALLEO_RAW_MALLOC __libc_malloc
#define MALLEO_RAW_MEMALIGN __libc_memalign
#else
// The sanitizers bring their own allocator, which must see every block it frees.
#define MALLEO_RAW_MALLOC std::malloc
#define MALLEO_RAW_MEMALIGN(a, s) std::aligned_alloc((a), (((s) + (a) - 1) / (a)) * (a))
#endif

void *allocateOrThrow(std::size_t size)
{
    if (!countOne()) throw std::bad_alloc();
    if (size == 0) size = 1;
    void *p = MALLEO_RAW_MALLOC(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void *allocateAlignedOrThrow(std::size_t size, std::size_t alignment)
{
    if (!countOne()) throw std::bad_alloc();
    if (size == 0) size = 1;
    void *p = MALLEO_RAW_MEMALIGN(alignment, size);
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers bring their own allocator; under them only operator new is counted.
extern "C" {
void *malloc(size_t size) { return countOne() ? __libc_malloc(size) : nullptr; }
void *calloc(size_t n, size_t size) { return countOne() ? __libc_calloc(n, size) : nullptr; }
void *realloc(void *p, size_t size) { return countOne() ? __libc_realloc(p, size) : nullptr; }
void free(void *p) { __libc_free(p); }
int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (!countOne()) return 12; // ENOMEM
    void *p = __libc_memalign(alignment, size ? size : 1);
    if (!p) return 12;
    *out = p;
    return 0;
}
void *aligned_alloc(size_t alignment, size_t size)
{
    return countOne() ? __libc_memalign(alignment, size) : nullptr;
}
void *memalign(size_t alignment, size_t size)
{
    return countOne() ? __libc_memalign(alignment, size) : nullptr;
}
}
#define MALLEO_C_ALLOCATORS_COUNTED 1
#define MALLEO_FREE __libc_free
#else
#define MALLEO_FREE std::free
#endif

void *operator new(std::size_t size) { return allocateOrThrow(size); }
void *operator new[](std::size_t size) { return allocateOrThrow(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try { return allocateOrThrow(size); } catch (...) { return nullptr; }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try { return allocateOrThrow(size); } catch (...) { return nullptr; }
}
void *operator new(std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, std::size_t(a)); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow(size, std::size_t(a)); }
void operator delete(void *p) noexcept { MALLEO_FREE(p); }
void operator delete[](void *p) noexcept { MALLEO_FREE(p); }
void operator delete(void *p, std::size_t) noexcept { MALLEO_FREE(p); }
void operator delete[](void *p, std::size_t) noexcept { MALLEO_FREE(p); }
void operator delete(void *p, std::align_val_t) noexcept { MALLEO_FREE(p); }
void operator delete[](void *p, std::align_val_t) noexcept { MALLEO_FREE(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { MALLEO_FREE(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { MALLEO_FREE(p); }

namespace TestSupport {

HeapCounter::HeapCounter() : m_start(t_allocations) {}
HeapCounter::~HeapCounter() = default;
long HeapCounter::count() const { return t_allocations - m_start; }

HeapFailure::HeapFailure(long callsToPass)
{
    t_failed = false;
    t_failAt = t_allocations + callsToPass;
}
HeapFailure::~HeapFailure() { t_failAt = -1; }
bool HeapFailure::fired() const { return t_failed; }
bool HeapFailure::available()
{
#ifdef MALLEO_C_ALLOCATORS_COUNTED
    return true;
#else
    return false;
#endif
}

GlobalHeapCounter::GlobalHeapCounter() : m_start(g_allocations.load()) {}
GlobalHeapCounter::~GlobalHeapCounter() = default;
long GlobalHeapCounter::count() const { return g_allocations.load() - m_start; }

} // namespace TestSupport
