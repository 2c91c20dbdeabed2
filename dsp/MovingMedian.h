#pragma once

// A moving percentile over the last `size` values pushed: a new or reset
// filter behaves as if it held `size` zeros. push and get do no allocation
// and take no lock (they run on the audio thread inside the onset curves);
// one thread at a time.

#include "dsp/SampleFilter.h"
#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vortel {

template <typename T>
class MovingMedian : public SampleFilter<T> {
public:
    // percentile in 0..100; the index is the truncation of size times
    // percentile / 100 taken in single precision (percentile 85 of 19
    // values is index 16), kept within the filter. Throws
    // std::invalid_argument for a size below 1.
    MovingMedian(int size, float percentile) :
        m_size(size),
        m_frame(nullptr),
        m_sorted(nullptr),
        m_index(0)
    {
        if (size < 1) throw std::invalid_argument("MovingMedian: size must be at least 1");
        m_frame = allocateAligned<T>(size);
        try {
            m_sorted = allocateAligned<T>(size);
        } catch (...) {
            freeAligned(m_frame);
            throw;
        }
        Vector::zero(m_frame, size);
        Vector::zero(m_sorted, size);
        m_sortedEnd = m_sorted + size - 1;
        m_index = int(float(size) * (percentile * 0.01f));
        if (m_index > size - 1) m_index = size - 1;
        if (m_index < 0) m_index = 0;
    }

    ~MovingMedian() override
    {
        freeAligned(m_frame);
        freeAligned(m_sorted);
    }

    MovingMedian(const MovingMedian &) = delete;
    MovingMedian &operator=(const MovingMedian &) = delete;

    // Audio thread: no allocation, no blocking.
    void push(T value) override
    {
        // Non-finite values never enter: they would break the ordering the
        // searches below rely on (a NaN compares false with everything).
        if (!std::isfinite(value)) value = T(0);

        const T oldest = m_frame[0];
        int out = int(std::lower_bound(m_sorted, m_sorted + m_size, oldest) - m_sorted);
        if (out > m_size - 1) out = m_size - 1;
        Vector::move(m_sorted + out + 1, m_sorted + out, m_size - out - 1);
        *m_sortedEnd = T(0);

        Vector::move(m_frame + 1, m_frame, m_size - 1);
        m_frame[m_size - 1] = value;

        const int in = int(std::lower_bound(m_sorted, m_sortedEnd, value) - m_sorted);
        Vector::move(m_sorted + in, m_sorted + in + 1, m_size - in - 1);
        m_sorted[in] = value;
    }

    T get() const override { return m_sorted[m_index]; }

    void reset() override
    {
        Vector::zero(m_frame, m_size);
        Vector::zero(m_sorted, m_size);
    }

    int getSize() const { return m_size; }
    int getIndex() const { return m_index; }

private:
    int m_size;
    T *m_frame;   // in arrival order, oldest first
    T *m_sorted;  // the same values, ascending
    T *m_sortedEnd;
    int m_index;
};

} // namespace Vortel
