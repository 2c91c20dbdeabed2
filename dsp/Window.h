#pragma once

// A window function of one of nine types, its n coefficients computed once at
// construction and kept, with their mean (the area). Apply it by multiplying a
// buffer of the window's size by the coefficients in place (cut, or the
// vector multiply on values()). Read-only after construction, so any thread
// may use it; cut allocates nothing.

namespace Vortel {

enum WindowType {
    RectangularWindow = 0,
    BartlettWindow = 1,
    HammingWindow = 2,
    HannWindow = 3,
    BlackmanWindow = 4,
    GaussianWindow = 5,
    ParzenWindow = 6,
    NuttallWindow = 7,
    BlackmanHarrisWindow = 8
};

template <typename T>
class Window {
public:
    // The cosine-sum types are periodic (denominator n): a Hann window starts
    // at 0 and reaches 1 at n/2. A type outside 0 to 8 gives all ones.
    // Throws std::bad_alloc for size < 1.
    Window(int type, int size);
    virtual ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    int getType() const { return m_type; }
    int getSize() const { return m_size; }
    const T *values() const { return m_cache; }
    T value(int i) const { return m_cache[i]; }
    // Mean of the coefficients.
    T getArea() const { return m_area; }

    // buffer[i] *= coefficient i, for the window's size.
    void cut(T *buffer) const;

private:
    void encache();

    int m_type;
    int m_size;
    T *m_cache;
    T m_area;
};

extern template class Window<float>;
extern template class Window<double>;

} // namespace Vortel
