#pragma once

// A table of the sinc function sin(x)/x centred at n/2, with zeros every p/2
// entries, computed once at construction; with the mean of its values (the
// area). Read-only after construction, so any thread may use it.

namespace Vortel {

template <typename T>
class SincWindow {
public:
    // Throws std::bad_alloc for size < 1 and std::invalid_argument for a
    // period of 0 or less.
    SincWindow(int size, int period);
    virtual ~SincWindow();
    SincWindow(const SincWindow &) = delete;
    SincWindow &operator=(const SincWindow &) = delete;

    int getSize() const { return m_size; }
    int getPeriod() const { return m_period; }
    const T *values() const { return m_table; }
    T value(int i) const { return m_table[i]; }
    T getArea() const { return m_area; }

    // buffer[i] *= table entry i, for the table's size.
    void cut(T *buffer) const;

private:
    void encache();

    int m_size;
    int m_period;
    T *m_table;
    T m_area;
};

extern template class SincWindow<float>;
extern template class SincWindow<double>;

} // namespace Vortel
