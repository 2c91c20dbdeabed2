#include "platform/VectorOps.h"

#include <cmath>

// The polar conversions: the hot loops of the phase vocoder's analysis and
// synthesis.

namespace Vortel {
namespace Vector {

template <typename T>
static inline void toPolarScalar(const T *__restrict re, const T *__restrict im,
                                 T *__restrict mag, T *__restrict phase, int n)
{
    for (int i = 0; i < n; ++i) {
        mag[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        phase[i] = std::atan2(im[i], re[i]);
    }
}

template <typename T>
static inline void toCartesianScalar(const T *__restrict mag, const T *__restrict phase,
                                     T *__restrict re, T *__restrict im, int n)
{
    for (int i = 0; i < n; ++i) {
        re[i] = mag[i] * std::cos(phase[i]);
        im[i] = mag[i] * std::sin(phase[i]);
    }
}

void cartesianToPolar(const float *re, const float *im, float *mag, float *phase, int n)
{
    toPolarScalar(re, im, mag, phase, n);
}
void cartesianToPolar(const double *re, const double *im, double *mag, double *phase, int n)
{
    toPolarScalar(re, im, mag, phase, n);
}
void polarToCartesian(const float *mag, const float *phase, float *re, float *im, int n)
{
    toCartesianScalar(mag, phase, re, im, n);
}
void polarToCartesian(const double *mag, const double *phase, double *re, double *im, int n)
{
    toCartesianScalar(mag, phase, re, im, n);
}

} // namespace Vector
} // namespace Vortel
