#pragma once

// Polar-to-Cartesian conversion on glibc's vector maths library: re =
// mag * cos(phase), im = mag * sin(phase), each within 4 ulp of the scalar
// functions (plus the product's rounding). Phases may be of any size: they
// are brought near zero first, at a cost of about one ulp of the phase (in
// absolute terms, as it is no more precise than that). For the phase vocoder's
// synthesis, where the scalar sine and cosine dominate the cost of a chunk.
// Any thread; no allocation.

namespace Vortel {
namespace Vector {

void polarToCartesianFast(const double *mag, const double *phase, double *re, double *im, int n);

} // namespace Vector
} // namespace Vortel
