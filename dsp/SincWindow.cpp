#include "dsp/SincWindow.h"

#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <cmath>
#include <stdexcept>

namespace Vortel {

namespace {

int checkedPeriod(int period)
{
    if (period <= 0) throw std::invalid_argument("SincWindow: period must be positive");
    return period;
}

// sin(x)/x of an angle formed in single precision, in double, rounded to the
// sample type; 1 at x = 0.
template <typename T>
T sinc(float x)
{
    if (x == 0.0f) return T(1);
    return T(std::sin(double(x)) / double(x));
}

} // namespace

template <typename T>
SincWindow<T>::SincWindow(int size, int period)
    : m_size(size), m_period(checkedPeriod(period)), m_table(allocateAligned<T>(size)), m_area(0)
{
    encache();
}

template <typename T>
SincWindow<T>::~SincWindow()
{
    freeAligned(m_table);
}

template <typename T>
void SincWindow<T>::cut(T *buffer) const
{
    Vector::multiply(m_table, buffer, m_size);
}

template <typename T>
void SincWindow<T>::encache()
{
    const int n = m_size;
    const int h = n / 2;
    const float twoPi = 6.2831855f;
    const float perPeriod = 1.0f / float(m_period);
    T *t = m_table;

    t[h] = T(1);
    // For an even size the right half stops one short of the end (entry 0 has
    // no mirror); an odd size has one more entry on the right, which gets its
    // own value rather than being left unset.
    for (int i = 1; i < n - h; ++i) t[h + i] = sinc<T>(float(i) * twoPi * perPeriod);
    for (int i = 1; i < n - h && i <= h; ++i) t[h - i] = t[h + i];
    t[0] = sinc<T>(float(h) * twoPi / float(m_period));

    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += float(t[i]);
    m_area = T((1.0f / float(n)) * sum);
}

template class SincWindow<float>;
template class SincWindow<double>;

} // namespace Vortel
