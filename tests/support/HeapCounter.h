#pragma once

// Counts the calls to the global allocation functions (operator new in every
// form, malloc, calloc, realloc, posix_memalign, aligned_alloc) made on the
// calling thread while a HeapCounter is alive. Tests wrap the code that must
// not allocate (the audio path, prepared transforms) in one and check count().
namespace TestSupport {

class HeapCounter {
public:
    HeapCounter();
    ~HeapCounter();
    HeapCounter(const HeapCounter &) = delete;
    HeapCounter &operator=(const HeapCounter &) = delete;

    // Allocation calls seen on this thread since construction.
    long count() const;

private:
    long m_start;
};

// Counts allocation calls on every thread while alive: for code that runs on a
// thread the test does not own (a device callback, a worker).
class GlobalHeapCounter {
public:
    GlobalHeapCounter();
    ~GlobalHeapCounter();
    GlobalHeapCounter(const GlobalHeapCounter &) = delete;
    GlobalHeapCounter &operator=(const GlobalHeapCounter &) = delete;

    long count() const;

private:
    long m_start;
};

// While alive, makes one allocation call on this thread fail: the one
// `callsToPass` calls after construction (operator new throws std::bad_alloc,
// the C allocators return null). For checking what code leaves behind when
// memory runs out partway. Only where the C allocators are counted, which the
// sanitizer builds leave to their own allocator: see available().
class HeapFailure {
public:
    explicit HeapFailure(long callsToPass);
    ~HeapFailure();
    HeapFailure(const HeapFailure &) = delete;
    HeapFailure &operator=(const HeapFailure &) = delete;

    // Whether the failure has been delivered.
    bool fired() const;
    // Whether aligned and C allocations can be made to fail in this build.
    static bool available();
};

} // namespace TestSupport
