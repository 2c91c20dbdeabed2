// The interleaved polar conversions and the explicitly vectorised square
// roots must give exactly what the split forms and the scalar expressions
// give, at every tail length: the stretcher's output is compared bit for bit
// with references made before they existed.

#include "platform/VectorOps.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace V = Vortel::Vector;

namespace {

template <typename T>
bool sameBits(T a, T b)
{
    // Compares object bytes, so unlike == it tells -0.0 from 0.0 and treats equal NaN bit patterns
    // as equal.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
void checkInterleavedMatchesSplit(int n, unsigned seed)
{
    // Seeded from the length, so every failure repeats exactly.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    // Phases of every size the vocoder meets: near zero, and accumulated
    // over a long stream.
    std::uniform_real_distribution<double> bigPhase(-3.0e6, 3.0e6);

    // complex holds pairs: bin k's real part at 2k and its imaginary part at 2k+1.
    std::vector<T> complex(2 * size_t(n)), re(n), im(n);
    for (int k = 0; k < n; ++k) {
        re[k] = T(value(rng));
        im[k] = T(value(rng));
        // Bins 3, 10, 17… get a zero real part and bins 5, 16, 27… a negative-zero imaginary part,
        // so on-axis and signed-zero phases go through both paths.
        if (k % 7 == 3) re[k] = T(0);
        if (k % 11 == 5) im[k] = T(-0.0);
        complex[2 * k] = re[k];
        complex[2 * k + 1] = im[k];
    }
    std::vector<T> magSplit(n), phaseSplit(n), magInt(n), phaseInt(n);
    // The split form is the reference; the interleaved form must match it bit for bit, including
    // the sign of zero.
    V::cartesianToPolar(re.data(), im.data(), magSplit.data(), phaseSplit.data(), n);
    V::interleavedToPolar(complex.data(), magInt.data(), phaseInt.data(), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(sameBits(magSplit[k], magInt[k])) << "n " << n << " bin " << k;
        EXPECT_TRUE(sameBits(phaseSplit[k], phaseInt[k])) << "n " << n << " bin " << k;
    }

    std::vector<T> mag(n), phase(n);
    for (int k = 0; k < n; ++k) {
        mag[k] = T(std::fabs(value(rng)));
        // Every third bin gets a phase of up to three million radians to test reduction of large
        // phases; the rest stay within about ±3.2.
        phase[k] = (k % 3 == 0) ? T(bigPhase(rng)) : T(value(rng) * 1.6);
    }
    std::vector<T> reSplit(n), imSplit(n), out(2 * size_t(n));
    V::polarToCartesian(mag.data(), phase.data(), reSplit.data(), imSplit.data(), n);
    V::polarToInterleaved(mag.data(), phase.data(), out.data(), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(sameBits(reSplit[k], out[2 * k])) << "n " << n << " bin " << k;
        EXPECT_TRUE(sameBits(imSplit[k], out[2 * k + 1])) << "n " << n << " bin " << k;
    }
}

} // namespace

class VectorInterleavedPolar : public ::testing::TestWithParam<int> {};

TEST_P(VectorInterleavedPolar, DoubleIsTheSplitFormBitForBit)
{
    // Adding the length to the seed gives each length different but reproducible data.
    checkInterleavedMatchesSplit<double>(GetParam(), 17u + unsigned(GetParam()));
}

TEST_P(VectorInterleavedPolar, FloatIsTheSplitFormBitForBit)
{
    checkInterleavedMatchesSplit<float>(GetParam(), 29u + unsigned(GetParam()));
}

// The study's magnitudes come straight from the interleaved spectrum.
TEST_P(VectorInterleavedPolar, FloatMagnitudeIsTheSplitFormBitForBit)
{
    const int n = GetParam();
    std::mt19937 rng(53u + unsigned(n));
    std::uniform_real_distribution<float> value(-2.f, 2.f);
    std::vector<float> complex(2 * size_t(n)), re(n), im(n), split(n), interleaved(n);
    for (int k = 0; k < n; ++k) {
        // The chained assignment gives the split and interleaved inputs identical values.
        re[k] = complex[2 * k] = (k % 7 == 3) ? 0.f : value(rng);
        im[k] = complex[2 * k + 1] = value(rng);
    }
    V::magnitude(re.data(), im.data(), split.data(), n);
    V::interleavedMagnitude(complex.data(), interleaved.data(), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(sameBits(split[k], interleaved[k])) << "n " << n << " bin " << k;
    }
}

// The mixed forms work in single precision on a double spectrum: within a
// few float ulps of the double conversion at every tail length, and an
// accumulated output phase of millions of radians is reduced before it is
// narrowed (a float of 3e6 is a quarter radian coarse).
TEST_P(VectorInterleavedPolar, MixedPrecisionIsTheDoubleFormToFloatPrecision)
{
    const int n = GetParam();
    std::mt19937 rng(41u + unsigned(n));
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::uniform_real_distribution<double> bigPhase(-3.0e6, 3.0e6);

    std::vector<float> complex(2 * size_t(n));
    std::vector<double> complexWide(2 * size_t(n));
    for (int j = 0; j < 2 * n; ++j) complexWide[j] = complex[j] = float(value(rng));
    std::vector<double> mag(n), phase(n), magRef(n), phaseRef(n);
    // Float pairs in, double magnitude and phase out; the reference converts the same values
    // widened exactly to double.
    V::interleavedToPolar(complex.data(), mag.data(), phase.data(), n);
    V::interleavedToPolar(complexWide.data(), magRef.data(), phaseRef.data(), n);
    for (int k = 0; k < n; ++k) {
        // A relative 1e-6 is about eight float ulps, since float epsilon is about 1.19e-7.
        EXPECT_NEAR(mag[k], magRef[k], 1e-6 * magRef[k]) << "n " << n << " bin " << k;
        // Absolute, because phase lies within ±π.
        EXPECT_NEAR(phase[k], phaseRef[k], 1e-6) << "n " << n << " bin " << k;
    }

    for (int k = 0; k < n; ++k) {
        mag[k] = std::fabs(value(rng));
        phase[k] = (k % 3 == 0) ? bigPhase(rng) : value(rng) * 1.6;
    }
    std::vector<float> out(2 * size_t(n));
    std::vector<double> outRef(2 * size_t(n));
    // Double magnitude and phase in, float pairs out; the reference writes doubles from the same
    // input.
    V::polarToInterleaved(mag.data(), phase.data(), out.data(), n);
    V::polarToInterleaved(mag.data(), phase.data(), outRef.data(), n);
    for (int j = 0; j < 2 * n; ++j) {
        // Outputs stay below 2 in size, so 2e-6 is about eight float ulps at the top of that
        // range.
        EXPECT_NEAR(out[j], outRef[j], 2e-6) << "n " << n << " value " << j;
    }

    // Beyond the float range the magnitude saturates instead of turning
    // into infinities and NaNs in the transform.
    std::vector<double> huge(n, 1e300), zero(n, 0.0);
    // At phase 0 the real part would be 1e300 in double; it must come out as FLT_MAX, and the
    // imaginary part as exactly 0.
    V::polarToInterleaved(huge.data(), zero.data(), out.data(), n);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(out[2 * k], FLT_MAX) << "n " << n << " bin " << k;
        EXPECT_EQ(out[2 * k + 1], 0.f) << "n " << n << " bin " << k;
    }
}

// Lengths 1 to 9 cover every short tail; the others sit just below, at or just past powers of two.
INSTANTIATE_TEST_SUITE_P(Lengths, VectorInterleavedPolar,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 64, 65, 129, 513, 1025));

TEST(VectorSquareRoots, MatchTheScalarExpressionAtEveryTailLength)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    // n from 0 to 19 covers the empty case and every small tail length.
    for (int n = 0; n <= 19; ++n) {
        std::vector<double> dre(n), dim(n), dmag(n), dsq(n);
        std::vector<float> fre(n), fim(n), fmag(n), fsq(n);
        for (int k = 0; k < n; ++k) {
            dre[k] = value(rng);
            dim[k] = value(rng);
            fre[k] = float(value(rng));
            fim[k] = float(value(rng));
            // Non-negative, and zero at k = 0, so the square roots are defined; multiplying by k
            // spreads the magnitudes.
            dsq[k] = std::fabs(dre[k]) * 1e-3 * k;
            fsq[k] = std::fabs(fre[k]) * 7.f * float(k);
        }
        // Copied before the in-place sqrt, so the reference sees the original values.
        const std::vector<double> dsqIn = dsq;
        const std::vector<float> fsqIn = fsq;
        V::magnitude(dre.data(), dim.data(), dmag.data(), n);
        V::magnitude(fre.data(), fim.data(), fmag.data(), n);
        V::sqrt(dsq.data(), n);
        V::sqrt(fsq.data(), n);
        for (int k = 0; k < n; ++k) {
            // The reference is the plain formula in the same type, not hypot, so the vector code
            // must round the squares and their sum the same way.
            EXPECT_TRUE(sameBits(dmag[k], std::sqrt(dre[k] * dre[k] + dim[k] * dim[k]))) << n << " " << k;
            EXPECT_TRUE(sameBits(fmag[k], std::sqrt(fre[k] * fre[k] + fim[k] * fim[k]))) << n << " " << k;
            EXPECT_TRUE(sameBits(dsq[k], std::sqrt(dsqIn[k]))) << n << " " << k;
            EXPECT_TRUE(sameBits(fsq[k], std::sqrt(fsqIn[k]))) << n << " " << k;
        }
    }
}

TEST(VectorConvertVectorised, MatchesTheScalarFormsAtEveryPositionAndTail)
{
    // NaNs of both signs, infinities, magnitudes beyond float, FLT_MAX itself and 3.5e38 just past
    // it, signed zeros, a double subnormal, ordinary values, and 1e-45 near the smallest float
    // subnormal.
    const double specials[] = { std::nan(""), -std::nan(""), INFINITY, -INFINITY, 1e300, -1e300,
                                double(FLT_MAX), -double(FLT_MAX), 3.5e38, -0.0, 0.0, 1e-310,
                                0.1, -2.75, 1e-45 };
    const int count = int(sizeof(specials) / sizeof(specials[0]));
    for (int n = 0; n <= 21; ++n) {
        std::vector<double> src(n), back(n);
        std::vector<float> narrow(n);
        // (k·7 + n) % 15 moves each special to a new slot as n changes; n = 4 puts specials 4, 11,
        // 3 and 10 at positions 0 to 3.
        for (int k = 0; k < n; ++k) src[k] = specials[(k * 7 + n) % count];
        V::convert(src.data(), narrow.data(), n);
        for (int k = 0; k < n; ++k) {
            const double v = src[k];
            // Anything above FLT_MAX in size, infinity included, saturates with its sign; NaN
            // fails both comparisons, so its bits must match the plain cast.
            const float want = v > double(FLT_MAX) ? FLT_MAX
                             : (v < -double(FLT_MAX) ? -FLT_MAX : float(v));
            EXPECT_TRUE(sameBits(narrow[k], want)) << n << " " << k;
        }
        V::convert(narrow.data(), back.data(), n);
        // Widening is exact, so the bits must equal the cast.
        for (int k = 0; k < n; ++k) EXPECT_TRUE(sameBits(back[k], double(narrow[k]))) << n << " " << k;
    }
}
