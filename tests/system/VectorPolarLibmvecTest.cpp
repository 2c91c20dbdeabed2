/*
 * Converts 1027 random points with Vector::cartesianToPolar and back with polarToCartesian, and
 * compares each result with the scalar std functions. Magnitudes must equal sqrt(re*re + im*im)
 * exactly. Phases must stay within 4 ulp of atan2, and the round trip within 8 ulp of mag*cos and
 * mag*sin. Three fixed points cover the origin, the negative real axis and the negative imaginary
 * axis.
 */
#include "platform/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Vortel;

namespace {

// Distance in units in the last place between two doubles of the same sign.
double ulps(double a, double b)
{
    // Equal values give 0 without dividing, which also covers two zeros.
    if (a == b) return 0.0;
    const double scale = std::max(std::fabs(a), std::fabs(b));
    // The ulp is the gap just above the larger magnitude: near 1.0 that gap is 2^-52, so values
    // 2^-51 apart count as 2.
    return std::fabs(a - b) / (std::nextafter(scale, INFINITY) - scale);
}

TEST(VectorPolarLibmvec, ToPolarAndBackStayWithinAFewUlpOfTheScalarFunctions)
{
    // An odd length exercises the two- and one-lane tails.
    const int n = 1027;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    std::vector<double> re(n), im(n), mag(n), phase(n), re2(n), im2(n);
    for (int i = 0; i < n; ++i) { re[i] = value(rng); im[i] = value(rng); }
    re[0] = 0.0; im[0] = 0.0;       // atan2(0, 0)
    re[1] = -1.0; im[1] = 0.0;      // the branch cut: pi
    re[2] = 0.0; im[2] = -3.0;

    Vector::cartesianToPolar(re.data(), im.data(), mag.data(), phase.data(), n);
    double worstPhase = 0.0;
    for (int i = 0; i < n; ++i) {
        // Exact equality: the vector magnitude must round the same way as this scalar expression.
        ASSERT_EQ(mag[i], std::sqrt(re[i] * re[i] + im[i] * im[i])) << i;
        worstPhase = std::max(worstPhase, ulps(phase[i], std::atan2(im[i], re[i])));
    }
    EXPECT_LE(worstPhase, 4.0);
    EXPECT_EQ(phase[0], 0.0);
    EXPECT_EQ(phase[1], M_PI);

    Vector::polarToCartesian(mag.data(), phase.data(), re2.data(), im2.data(), n);
    double worst = 0.0;
    // Starts past the fixed points: there an expected component such as mag*sin(pi) is a tiny
    // nonzero number, and a difference measured in its own ulps would dwarf the bound.
    for (int i = 3; i < n; ++i) {
        worst = std::max(worst, ulps(re2[i], mag[i] * std::cos(phase[i])));
        worst = std::max(worst, ulps(im2[i], mag[i] * std::sin(phase[i])));
    }
    EXPECT_LE(worst, 8.0);
}

} // namespace
