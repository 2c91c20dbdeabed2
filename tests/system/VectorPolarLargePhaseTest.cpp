#include "platform/VectorOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Vortel;

namespace {

// The double conversion takes phases of any size, as the phase vocoder's
// accumulated output phases are.
struct PhaseRange { double largest; };
class VectorPolarLargePhase : public ::testing::TestWithParam<PhaseRange> {};

TEST_P(VectorPolarLargePhase, MatchesTheScalarConversionWithinAFewUlps)
{
    // An odd length exercises the narrower tails.
    const int n = 2051;
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> mag(n), phase(n), re(n), im(n);
    for (int i = 0; i < n; ++i) {
        mag[i] = std::fabs(unit(rng)) * 1000.0;
        phase[i] = unit(rng) * GetParam().largest;
    }
    Vector::polarToCartesian(mag.data(), phase.data(), re.data(), im.data(), n);
    for (int i = 0; i < n; ++i) {
        const long double wr = (long double)mag[i] * cosl((long double)phase[i]);
        const long double wi = (long double)mag[i] * sinl((long double)phase[i]);
        // A few ulp of the magnitude, plus what the phase itself cannot
        // resolve at its size.
        const long double tolerance =
            mag[i] * (1e-15L + std::fabs(phase[i]) * 4.5e-16L);
        ASSERT_LE(std::fabs((long double)re[i] - wr), tolerance) << i << " phase " << phase[i];
        ASSERT_LE(std::fabs((long double)im[i] - wi), tolerance) << i << " phase " << phase[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, VectorPolarLargePhase, ::testing::Values(
    PhaseRange{M_PI}, PhaseRange{1000.0}, PhaseRange{1.0e7}, PhaseRange{1.0e12}));

TEST(VectorPolarLargePhaseSpecial, ZeroPhaseAndZeroMagnitude)
{
    const double mag[] = { 2.0, 0.0, 3.0 };
    const double phase[] = { 0.0, 1.0, M_PI / 2 };
    double re[3], im[3];
    Vector::polarToCartesian(mag, phase, re, im, 3);
    EXPECT_EQ(re[0], 2.0);
    EXPECT_EQ(im[0], 0.0);
    EXPECT_EQ(re[1], 0.0);
    EXPECT_EQ(im[1], 0.0);
    EXPECT_NEAR(re[2], 0.0, 1e-15);
    EXPECT_NEAR(im[2], 3.0, 1e-15);
}

} // namespace
