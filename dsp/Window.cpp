/*
 * Builds a window table of one type and size once at construction, multiplies buffers by it in
 * cut, and records the table's mean as m_area; tables are instantiated for float and double.
 */
#include "dsp/Window.h"

#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <cmath>

namespace Vortel {

template <typename T>
Window<T>::Window(int type, int size) : m_type(type), m_size(size), m_cache(allocateAligned<T>(size)), m_area(0)
{
    encache();
}

template <typename T>
Window<T>::~Window()
{
    freeAligned(m_cache);
}

template <typename T>
void Window<T>::cut(T *buffer) const
{
    Vector::multiply(m_cache, buffer, m_size);
}

namespace {

// Coefficient i times a0 - a1 cos(x) + a2 cos(2x) - a3 cos(3x), x = 2 pi i / n,
// in double, rounded to the sample type at the end. The constants are
// single-precision values, and the results depend on it.
template <typename T>
void cosineSum(T *w, int n, float a0, float a1, float a2, float a3)
{
    // x divides by n rather than n - 1, so the table is periodic: Hann at n = 4 gives 0, 0.5, 1,
    // 0.5.
    const double twoPi = 2.0 * M_PI;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) * twoPi * (1.0 / double(n));
        const double v = double(a0) - double(a1) * std::cos(x) + double(a2) * std::cos(2.0 * x) -
                         double(a3) * std::cos(3.0 * x);
        w[i] = w[i] * T(v);
    }
}

} // namespace

template <typename T>
void Window<T>::encache()
{
    const int n = m_size;
    T *w = m_cache;
    // Every type multiplies into these ones, so an unknown type leaves a table of ones.
    for (int i = 0; i < n; ++i) w[i] = T(1);

    switch (m_type) {
    case RectangularWindow:
        for (int i = 0; i < n; ++i) w[i] = w[i] * T(0.5);
        break;
    case BartlettWindow: {
        // For n = 4, h = 2 gives 0, 0.5, 1, 0.5.
        const int h = n / 2;
        for (int i = 0; i < h; ++i) {
            const float ratio = float(i) / float(h);
            w[i] = w[i] * T(ratio);
            w[h + i] = w[h + i] * T(1.0f - ratio);
        }
        break;
    }
    case HammingWindow:
        cosineSum(w, n, 0.54f, 0.46f, 0.0f, 0.0f);
        break;
    case HannWindow:
        cosineSum(w, n, 0.5f, 0.5f, 0.0f, 0.0f);
        break;
    case BlackmanWindow:
        cosineSum(w, n, 0.42f, 0.5f, 0.08f, 0.0f);
        break;
    case GaussianWindow: {
        const double m = double(n - 1);
        for (int i = 0; i < n; ++i) {
            // r is the distance from the centre in sixths of the span, so the two ends sit at r =
            // 3 and get 2^-9.
            const double r = (double(i) - m / 2.0) / (m / 6.0);
            w[i] = w[i] * T(std::pow(2.0, -(r * r)));
        }
        break;
    }
    case ParzenWindow: {
        const int m = n - 1;
        const int q = m / 4;
        const int h = m / 2;
        // Each step sets a mirrored pair, i and m - i. For n = 5 (m = 4, q = 1, h = 2), the ends
        // get 0, entries 1 and 3 get 0.25, and the centre gets 1.
        for (int i = 0; i < q; ++i) {
            const double x = 2.0 * double(i) / double(m);
            const T v = T(2.0 * x * x * x);
            w[i] = w[i] * v;
            w[m - i] = w[m - i] * v;
        }
        for (int i = q; i <= h; ++i) {
            const double y = 2.0 * double(i - h) / double(m);
            const T v = T(1.0 - 6.0 * y * y * (1.0 - std::fabs(y)));
            w[i] = w[i] * v;
            // When m is even, i reaches the centre, where m - i equals i; without the check that
            // entry would be multiplied twice.
            if (m - i != i) w[m - i] = w[m - i] * v;
        }
        break;
    }
    case NuttallWindow:
        cosineSum(w, n, 0.3635819f, 0.4891775f, 0.1365995f, 0.0106411f);
        break;
    case BlackmanHarrisWindow:
        cosineSum(w, n, 0.35875f, 0.48829f, 0.14128f, 0.01168f);
        break;
    default:
        break;
    }

    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += float(w[i]);
    // The mean coefficient, summed in float; it is 0.5 for the Hann table above.
    m_area = T((1.0f / float(n)) * sum);
}

template class Window<float>;
template class Window<double>;

} // namespace Vortel
