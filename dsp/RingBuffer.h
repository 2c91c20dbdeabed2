#pragma once

// A fixed-size circular queue shared by exactly one writer thread and one
// reader thread without a lock. The read side (read, peek, skip, readOne,
// readSpace) belongs to the reader, the write side (write, zero, writeSpace)
// to the writer; clear() and destruction need both sides idle. A ring of n
// slots holds at most n - 1 elements.
//
// Audio thread: read and write paths allocate nothing and take no lock; a
// request beyond what is there prints one warning line and carries on.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <new>
#include <type_traits>

#include "system/Allocators.h"

namespace Vortel {

template <typename T>
class RingBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "rings hold plain samples");

public:
    // n slots (capacity n - 1). Throws std::bad_alloc when n < 1 or the
    // storage cannot be had.
    explicit RingBuffer(int n);
    virtual ~RingBuffer();
    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;

    // Number of slots given at construction.
    int getSize() const { return m_size; }

    int readSpace() const;
    int writeSpace() const;

    // Copies up to n elements out; when fewer are there, warns and fills the
    // rest of the n destination elements with zeros. Returns the count read.
    int read(T *destination, int n);
    // As read, but leaves the elements in the ring.
    int peek(T *destination, int n) const;
    // Drops up to n elements without copying them.
    int skip(int n);
    // The next element, or zero (with a warning) when the ring is empty.
    T readOne();

    // Copies up to n elements in; warns when there is not room for all.
    int write(const T *source, int n);
    // As write, with zeros.
    int zero(int n);

    // Empties the ring. Only while neither side is active.
    void clear();

private:
    static int spaceToRead(int reader, int writer, int size)
    {
        if (writer > reader) return writer - reader;
        if (writer < reader) return writer + size - reader;
        return 0;
    }
    static int spaceToWrite(int reader, int writer, int size)
    {
        int space = reader + size - writer - 1;
        if (space >= size) space -= size;
        return space;
    }
    int advance(int index, int count) const
    {
        index += count;
        while (index >= m_size) index -= m_size;
        return index;
    }
    void copyOut(int from, T *destination, int count) const;

    T *m_buffer;
    // Each side stores only its own index, with release after its data work,
    // and loads the other side's with acquire: the written samples are visible
    // before the writer index that announces them, and the reader has finished
    // with slots before its index gives them back.
    std::atomic<int> m_writer;
    std::atomic<int> m_reader;
    const int m_size;
};

namespace RingBufferWarnings {
// Each warning goes out as one whole line in a single write, so that the
// lines of rings worked by different threads at once never mix. No
// allocation, no lock of ours: fine on the audio thread.
void notEnoughData(const char *operation, int requested, int available);
void notEnoughRoom(const char *operation, int requested, int room);
void noSample();
} // namespace RingBufferWarnings

namespace RingBufferStorage {
// Float storage comes from the aligned allocator for vector code; anything
// else from the ordinary allocator.
template <typename T>
T *allocate(int n)
{
    if (n < 1) throw std::bad_alloc();
    if constexpr (std::is_same<T, float>::value || std::is_same<T, double>::value) {
        return allocateAligned<T>(n);
    } else {
        return new T[size_t(n)]();
    }
}
template <typename T>
void release(T *p)
{
    if constexpr (std::is_same<T, float>::value || std::is_same<T, double>::value) {
        freeAligned(p);
    } else {
        delete[] p;
    }
}
} // namespace RingBufferStorage

template <typename T>
RingBuffer<T>::RingBuffer(int n)
    : m_buffer(RingBufferStorage::allocate<T>(n)), m_writer(0), m_reader(0), m_size(n)
{
}

template <typename T>
RingBuffer<T>::~RingBuffer()
{
    RingBufferStorage::release(m_buffer);
}

template <typename T>
int RingBuffer<T>::readSpace() const
{
    return spaceToRead(m_reader.load(std::memory_order_acquire),
                       m_writer.load(std::memory_order_acquire), m_size);
}

template <typename T>
int RingBuffer<T>::writeSpace() const
{
    return spaceToWrite(m_reader.load(std::memory_order_acquire),
                        m_writer.load(std::memory_order_acquire), m_size);
}

template <typename T>
void RingBuffer<T>::copyOut(int from, T *destination, int count) const
{
    const int here = std::min(count, m_size - from);
    std::memcpy(destination, m_buffer + from, size_t(here) * sizeof(T));
    if (count > here) std::memcpy(destination + here, m_buffer, size_t(count - here) * sizeof(T));
}

template <typename T>
int RingBuffer<T>::read(T *destination, int n)
{
    if (n <= 0) return 0;
    const int reader = m_reader.load(std::memory_order_relaxed);
    const int available = spaceToRead(reader, m_writer.load(std::memory_order_acquire), m_size);
    int count = n;
    if (n > available) {
        RingBufferWarnings::notEnoughData("read", n, available);
        std::memset(static_cast<void *>(destination + available), 0, size_t(n - available) * sizeof(T));
        count = available;
    }
    if (count == 0) return 0;
    copyOut(reader, destination, count);
    m_reader.store(advance(reader, count), std::memory_order_release);
    return count;
}

template <typename T>
int RingBuffer<T>::peek(T *destination, int n) const
{
    if (n <= 0) return 0;
    const int reader = m_reader.load(std::memory_order_relaxed);
    const int available = spaceToRead(reader, m_writer.load(std::memory_order_acquire), m_size);
    int count = n;
    if (n > available) {
        RingBufferWarnings::notEnoughData("peek", n, available);
        std::memset(static_cast<void *>(destination + available), 0, size_t(n - available) * sizeof(T));
        count = available;
    }
    if (count == 0) return 0;
    copyOut(reader, destination, count);
    return count;
}

template <typename T>
int RingBuffer<T>::skip(int n)
{
    if (n <= 0) return 0;
    const int reader = m_reader.load(std::memory_order_relaxed);
    const int available = spaceToRead(reader, m_writer.load(std::memory_order_acquire), m_size);
    int count = n;
    if (n > available) {
        RingBufferWarnings::notEnoughData("skip", n, available);
        count = available;
    }
    if (count == 0) return 0;
    m_reader.store(advance(reader, count), std::memory_order_release);
    return count;
}

template <typename T>
T RingBuffer<T>::readOne()
{
    const int reader = m_reader.load(std::memory_order_relaxed);
    if (reader == m_writer.load(std::memory_order_acquire)) {
        RingBufferWarnings::noSample();
        return T();
    }
    const T value = m_buffer[reader];
    m_reader.store(reader + 1 == m_size ? 0 : reader + 1, std::memory_order_release);
    return value;
}

template <typename T>
int RingBuffer<T>::write(const T *source, int n)
{
    if (n <= 0) return 0;
    const int writer = m_writer.load(std::memory_order_relaxed);
    const int room = spaceToWrite(m_reader.load(std::memory_order_acquire), writer, m_size);
    int count = n;
    if (n > room) {
        RingBufferWarnings::notEnoughRoom("write", n, room);
        count = room;
    }
    if (count == 0) return 0;
    const int here = std::min(count, m_size - writer);
    std::memcpy(m_buffer + writer, source, size_t(here) * sizeof(T));
    if (count > here) std::memcpy(m_buffer, source + here, size_t(count - here) * sizeof(T));
    m_writer.store(advance(writer, count), std::memory_order_release);
    return count;
}

template <typename T>
int RingBuffer<T>::zero(int n)
{
    if (n <= 0) return 0;
    const int writer = m_writer.load(std::memory_order_relaxed);
    const int room = spaceToWrite(m_reader.load(std::memory_order_acquire), writer, m_size);
    int count = n;
    if (n > room) {
        RingBufferWarnings::notEnoughRoom("zero", n, room);
        count = room;
    }
    if (count == 0) return 0;
    const int here = std::min(count, m_size - writer);
    std::memset(static_cast<void *>(m_buffer + writer), 0, size_t(here) * sizeof(T));
    if (count > here) std::memset(static_cast<void *>(m_buffer), 0, size_t(count - here) * sizeof(T));
    m_writer.store(advance(writer, count), std::memory_order_release);
    return count;
}

template <typename T>
void RingBuffer<T>::clear()
{
    m_reader.store(0, std::memory_order_release);
    m_writer.store(0, std::memory_order_release);
}

} // namespace Vortel
