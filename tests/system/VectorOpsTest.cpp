/*
 * Checks the Vortel::Vector routines against scalar or long-double references. The routines
 * covered are allocation, conversion, in-place arithmetic, thresholds, moves, polar and
 * transcendental functions, rounding, autocorrelation, interleaving, complex packing and the
 * per-thread denormal flag. In-place routines take the source before the destination and compute
 * destination op source. Lengths are chosen so that leftover tail elements of vector loops are
 * reached, and a count of zero or less must leave memory untouched. Accuracy is measured in units
 * in the last place by the two helpers below.
 */
#include "platform/VectorOps.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace V = Vortel::Vector;

namespace {

// Distance in units of the last place between two finite doubles.
double ulpsApart(double got, long double want)
{
    // Rounding the reference to double first makes an exact match count as zero even when long
    // double holds extra digits.
    const double w = double(want);
    if (got == w) return 0.0;
    // One ulp is the gap from |w| to the next value up, e.g. 2^-52 ≈ 2.2e-16 at w = 1.0; dividing
    // in long double keeps sub-ulp errors fractional.
    const double ulp = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
    return double(std::fabs((long double)got - want) / (long double)ulp);
}

double ulpsApartF(float got, long double want)
{
    const float w = float(want);
    if (got == w) return 0.0;
    // The same measure in float: one ulp at 1.0f is 2^-23 ≈ 1.19e-7.
    const float ulp = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
    return double(std::fabs((long double)got - want) / (long double)ulp);
}

} // namespace

TEST(VectorAllocate, IsAlignedAndRefusesEmptyCounts)
{
    for (int n : {1, 3, 17, 4096}) {
        float *f = V::allocateFloat(n);
        double *d = V::allocateDouble(n);
        void *b = V::allocateBytes(n);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
        f[n - 1] = 1.0f; // the whole extent is usable (ASan checks)
        d[n - 1] = 1.0;
        V::deallocate(f);
        V::deallocate(d);
        V::deallocate(b);
    }
    // INT_MIN is included because multiplying it by an element size overflows int.
    for (int n : {0, -1, -4096, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(V::allocateFloat(n), nullptr) << n;
        EXPECT_EQ(V::allocateDouble(n), nullptr) << n;
        EXPECT_EQ(V::allocateBytes(n), nullptr) << n;
    }
    // deallocate takes null and does nothing.
    V::deallocate(nullptr);
}

TEST(VectorConvert, NarrowingSaturatesAtTheLargestFloat)
{
    // Values beyond FLT_MAX, infinity included, must become ±FLT_MAX with their sign; 3.4028236e38
    // is just past FLT_MAX, and 1e-50 underflows to +0.
    const double in[] = {0.0, -0.0, 1.5, -2.25, 1e39, -1e39, 1e300, -1e300, INFINITY, -INFINITY,
                         double(FLT_MAX), 3.4028236e38, 1e-50};
    const float want[] = {0.0f, -0.0f, 1.5f, -2.25f, FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX,
                          -FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    const int n = int(sizeof(in) / sizeof(in[0]));
    // Prefilled with 99, so a skipped slot would show.
    std::vector<float> out(n, 99.0f);
    V::convert(in, out.data(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i], want[i]) << "input " << in[i];
        // signbit is compared because EXPECT_EQ counts -0.0 and 0.0 as equal.
        EXPECT_EQ(std::signbit(out[i]), std::signbit(want[i])) << "input " << in[i];
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    float nanOut = 0.0f;
    // NaN stays NaN and is not saturated to FLT_MAX.
    V::convert(&nan, &nanOut, 1);
    EXPECT_TRUE(std::isnan(nanOut));

    const float widen[] = {FLT_MAX, -1.0f / 3.0f, FLT_MIN};
    double wide[3];
    V::convert(widen, wide, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wide[i], double(widen[i]));
}

TEST(VectorArithmetic, InPlaceOperationsComputeDestinationOpSource)
{
    struct Case {
        const char *name;
        std::function<void(const double *, double *, int)> run;
        // want takes the destination value first, the reverse of run's pointer order, so d - s and
        // d / s mean destination op source.
        std::function<double(double, double)> want; // (srcDst, src)
    };
    const std::vector<Case> cases = {
        {"add", [](const double *s, double *d, int n) { V::add(s, d, n); }, [](double d, double s) { return d + s; }},
        {"subtract", [](const double *s, double *d, int n) { V::subtract(s, d, n); }, [](double d, double s) { return d - s; }},
        {"multiply", [](const double *s, double *d, int n) { V::multiply(s, d, n); }, [](double d, double s) { return d * s; }},
        {"divide", [](const double *s, double *d, int n) { V::divide(s, d, n); }, [](double d, double s) { return d / s; }},
    };
    const int n = 37; // not a multiple of any vector width
    std::vector<double> src(n), base(n);
    for (int i = 0; i < n; ++i) {
        // src starts at 0.5 and grows, never zero; base falls to 3.0 - 36·0.125 = -1.5, so results
        // of both signs occur.
        src[i] = 0.5 + i * 0.25;
        base[i] = 3.0 - i * 0.125;
    }
    for (const auto &c : cases) {
        std::vector<double> d = base;
        c.run(src.data(), d.data(), n);
        // Exact equality: each element must round as one scalar operation would.
        for (int i = 0; i < n; ++i) EXPECT_EQ(d[i], c.want(base[i], src[i])) << c.name << " " << i;
    }
    // Single precision rounds per element exactly as the scalar expression.
    std::vector<float> fs(n), fd(n), fwant(n);
    for (int i = 0; i < n; ++i) {
        fs[i] = 0.1f * float(i + 1);
        fd[i] = 1.0f / float(i + 3);
        fwant[i] = fd[i] / fs[i];
    }
    // Afterwards fd[i] = fd[i] / fs[i]; at i = 0 that is (1/3) / 0.1.
    V::divide(fs.data(), fd.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(fd[i], fwant[i]) << i;
}

TEST(VectorArithmetic, ElementWiseFunctionsAndConstants)
{
    std::vector<double> v = {-4.0, -0.25, 0.0, 2.0, 9.0};
    std::vector<double> a = v;
    // abs, square and sqrt run on one buffer; every value is exact in binary, so == works at each
    // stage.
    V::abs(a.data(), int(a.size()));
    EXPECT_EQ(a, (std::vector<double>{4.0, 0.25, 0.0, 2.0, 9.0}));
    V::square(a.data(), int(a.size()));
    EXPECT_EQ(a, (std::vector<double>{16.0, 0.0625, 0.0, 4.0, 81.0}));
    V::sqrt(a.data(), int(a.size()));
    EXPECT_EQ(a, (std::vector<double>{4.0, 0.25, 0.0, 2.0, 9.0}));
    V::addConstant(1.0, a.data(), int(a.size()));
    // Applied in call order: (4 + 1)·2 = 10, (0.25 + 1)·2 = 2.5.
    V::multiplyConstant(2.0, a.data(), int(a.size()));
    EXPECT_EQ(a, (std::vector<double>{10.0, 2.5, 2.0, 6.0, 20.0}));
    V::ln(a.data(), int(a.size()));
    // ln and exp are not exact, so these checks allow the 4-ulp slack of EXPECT_DOUBLE_EQ.
    EXPECT_DOUBLE_EQ(a[1], std::log(2.5));
    V::exp(a.data(), int(a.size()));
    EXPECT_DOUBLE_EQ(a[4], 20.0);

    std::vector<float> f = {1.0f, std::exp(1.0f), 0.0f};
    V::ln(f.data(), 3);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 1.0f);
    EXPECT_TRUE(std::isinf(f[2]) && f[2] < 0); // ln 0 = -inf, as callers expect

    // A count of zero or less touches nothing.
    std::vector<double> untouched = v;
    V::abs(untouched.data(), 0);
    // A negative count on add leaves the destination alone, as do zero on abs and -1 on zero.
    V::add(v.data(), untouched.data(), -3);
    V::zero(untouched.data(), -1);
    EXPECT_EQ(untouched, v);
}

TEST(VectorThreshold, ClampsFromAboveOrBelow)
{
    const std::vector<float> in = {-2.0f, -0.5f, 0.0f, 0.5f, 2.0f};
    std::vector<float> hi = in, lo = in;
    // GreaterThan caps values above 0.5 at 0.5; LessThan raises values below -0.5 to -0.5; equal
    // values stay.
    V::threshold(hi.data(), 5, 0.5f, V::ThresholdOp::GreaterThan);
    V::threshold(lo.data(), 5, -0.5f, V::ThresholdOp::LessThan);
    EXPECT_EQ(hi, (std::vector<float>{-2.0f, -0.5f, 0.0f, 0.5f, 0.5f}));
    EXPECT_EQ(lo, (std::vector<float>{-0.5f, -0.5f, 0.0f, 0.5f, 2.0f}));
}

TEST(VectorCopy, MoveHandlesOverlapBothWays)
{
    std::vector<float> v = {0, 1, 2, 3, 4, 5, 6, 7};
    // Forward over an overlap, as memmove would; a naive forward copy would give 0 1 0 1 0 1 0 1.
    V::move(v.data(), v.data() + 2, 6);
    EXPECT_EQ(v, (std::vector<float>{0, 1, 0, 1, 2, 3, 4, 5}));
    // Backward: indices 0 to 5 get 0 to 5 again, and the last two keep 4 and 5.
    V::move(v.data() + 2, v.data(), 6);
    EXPECT_EQ(v, (std::vector<float>{0, 1, 2, 3, 4, 5, 4, 5}));
    std::vector<double> d(5, 7.0), e(5, 0.0);
    V::copy(d.data(), e.data(), 5);
    EXPECT_EQ(e, d);
    V::zero(e.data(), 5);
    EXPECT_EQ(e, std::vector<double>(5, 0.0));
}

// The polar conversions, checked against long-double references at lengths
// that exercise every tail of a vector loop and inputs of every size and sign.
class VectorPolar : public ::testing::TestWithParam<int> {};

TEST_P(VectorPolar, DoubleMatchesReferenceWithinAFewUlps)
{
    const int n = GetParam();
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(-30, 30);
    std::vector<double> re(n), im(n), mag(n), ph(n), re2(n), im2(n);
    for (int i = 0; i < n; ++i) {
        // ldexp scales by 2^-30 to 2^30, so the components span about eighteen orders of magnitude
        // and often differ greatly in size.
        re[i] = unit(rng) * std::ldexp(1.0, scale(rng));
        im[i] = unit(rng) * std::ldexp(1.0, scale(rng));
    }
    V::cartesianToPolar(re.data(), im.data(), mag.data(), ph.data(), n);
    double worstPhase = 0, worstMag = 0;
    for (int i = 0; i < n; ++i) {
        // atan2l and hypotl are the references; the phase may be 4 ulps off, the magnitude 2.
        worstPhase = std::max(worstPhase, ulpsApart(ph[i], atan2l(im[i], re[i])));
        worstMag = std::max(worstMag, ulpsApart(mag[i], hypotl(re[i], im[i])));
    }
    EXPECT_LE(worstPhase, 4.0);
    EXPECT_LE(worstMag, 2.0);

    V::polarToCartesian(mag.data(), ph.data(), re2.data(), im2.data(), n);
    for (int i = 0; i < n; ++i) {
        // Built from the computed magnitude and phase, so only polarToCartesian is measured, not
        // the round trip.
        const long double wr = (long double)mag[i] * cosl(ph[i]);
        const long double wi = (long double)mag[i] * sinl(ph[i]);
        // Absolute error relative to the magnitude: near a zero of cos or
        // sin, ulps of the tiny component mean nothing. 1e-15 is 4 ulp of a
        // sine or cosine near 1 plus the rounding of the product.
        EXPECT_LE(std::fabs((long double)re2[i] - wr), 1e-15L * mag[i]) << i;
        EXPECT_LE(std::fabs((long double)im2[i] - wi), 1e-15L * mag[i]) << i;
    }
}

TEST_P(VectorPolar, FloatMatchesReferenceWithinAFewUlps)
{
    const int n = GetParam();
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> re(n), im(n), mag(n), ph(n), re2(n), im2(n);
    for (int i = 0; i < n; ++i) {
        re[i] = unit(rng) * 100.0f;
        // Large real parts and tiny imaginary ones keep points near the real axis, so phases are
        // near 0 or ±π.
        im[i] = unit(rng) * 0.01f;
    }
    V::cartesianToPolar(re.data(), im.data(), mag.data(), ph.data(), n);
    double worstPhase = 0, worstMag = 0;
    for (int i = 0; i < n; ++i) {
        worstPhase = std::max(worstPhase, ulpsApartF(ph[i], atan2l(im[i], re[i])));
        worstMag = std::max(worstMag, ulpsApartF(mag[i], hypotl(re[i], im[i])));
    }
    EXPECT_LE(worstPhase, 4.0);
    EXPECT_LE(worstMag, 2.0);
    V::polarToCartesian(mag.data(), ph.data(), re2.data(), im2.data(), n);
    for (int i = 0; i < n; ++i) {
        // About three float ulps of the magnitude (4e-7 / 1.19e-7 ≈ 3.4); the 1e-30 keeps the
        // bound above zero when the magnitude is zero.
        EXPECT_NEAR(re2[i], re[i], 4e-7 * mag[i] + 1e-30) << i;
        EXPECT_NEAR(im2[i], im[i], 4e-7 * mag[i] + 1e-30) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, VectorPolar, ::testing::Values(1, 2, 3, 5, 8, 15, 513, 4097));

// ln, exp and cos on the vector maths library, checked against long-double
// references at every tail length of a vector loop: the formant envelope
// takes them over whole spectra and relies on their staying within a few ulp.
class VectorTranscendental : public ::testing::TestWithParam<int> {};

TEST_P(VectorTranscendental, MatchReferencesWithinAFewUlps)
{
    const int n = GetParam();
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> scale(-60, 60);
    std::vector<double> x(n), logs(n), exps(n), cosines(n);
    for (int i = 0; i < n; ++i) {
        // (0.5 + unit) lies in [0.5, 1.5) and the scale spans 2^±60, so ln sees inputs from about
        // 4e-19 to 1.7e18.
        x[i] = (0.5 + unit(rng)) * std::ldexp(1.0, scale(rng)); // magnitudes of every size
        // exp results range from about 2e-9 to 4.9e8, well inside double range.
        exps[i] = 40.0 * unit(rng) - 20.0;                       // log magnitudes
        cosines[i] = 8.0 * unit(rng) - 4.0;                      // within a few turns
    }
    logs = x;
    const std::vector<double> e = exps, c = cosines;
    V::ln(logs.data(), n);
    V::exp(exps.data(), n);
    V::cos(cosines.data(), n);
    double worstLn = 0, worstExp = 0;
    for (int i = 0; i < n; ++i) {
        worstLn = std::max(worstLn, ulpsApart(logs[i], logl(x[i])));
        worstExp = std::max(worstExp, ulpsApart(exps[i], expl(e[i])));
        // Absolute near a zero of the cosine, where ulps of a tiny value mean nothing.
        EXPECT_LE(std::fabs((long double)cosines[i] - cosl(c[i])), 1e-15L) << c[i];
    }
    EXPECT_LE(worstLn, 4.0);
    EXPECT_LE(worstExp, 4.0);

    std::vector<float> xf(n), ef(n);
    for (int i = 0; i < n; ++i) {
        // Scaled so ln's float inputs run from about 4e-29 to 1.7e8, inside float's normal range.
        xf[i] = float(x[i] * 1e-10); // within float range
        ef[i] = float(e[i]);
    }
    const std::vector<float> xf0 = xf, ef0 = ef;
    V::ln(xf.data(), n);
    V::exp(ef.data(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_LE(ulpsApartF(xf[i], logl(xf0[i])), 4.0) << xf0[i];
        EXPECT_LE(ulpsApartF(ef[i], expl(ef0[i])), 4.0) << ef0[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, VectorTranscendental, ::testing::Values(1, 2, 3, 5, 7, 8, 9, 15, 1025, 2049));

TEST(VectorTranscendentalSpecial, KeepTheScalarSpecialValues)
{
    // Each value sits in a full block and in a short tail alike.
    for (int n : {1, 9}) {
        // Expected: ln 0 = -inf, ln -1 = NaN, exp 1000 = +inf, exp -1000 = exactly 0.
        std::vector<double> l(n, 0.0), e(n, 1000.0), small(n, -1000.0), neg(n, -1.0);
        V::ln(l.data(), n);
        V::ln(neg.data(), n);
        V::exp(e.data(), n);
        V::exp(small.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(std::isinf(l[i]) && l[i] < 0);
            EXPECT_TRUE(std::isnan(neg[i]));
            EXPECT_TRUE(std::isinf(e[i]) && e[i] > 0);
            EXPECT_EQ(small[i], 0.0);
        }
        // In float, exp already overflows at 200, since e^200 ≈ 7e86.
        std::vector<float> lf(n, 0.0f), ef(n, 200.0f);
        V::ln(lf.data(), n);
        V::exp(ef.data(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(std::isinf(lf[i]) && lf[i] < 0);
            EXPECT_TRUE(std::isinf(ef[i]) && ef[i] > 0);
        }
    }
}

TEST(VectorRound, IsLrintTiesToEven)
{
    // Ties go to even (0.5 → 0, 2.5 → 2); 0.49999999999999994 is the largest double below 0.5, and
    // 4e15 + 0.5 is a tie where double spacing is exactly 0.5.
    for (double x : {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 1023.7,
                     -7.2, 1024.0 * 0.9 * 0.5, 4.0e15 + 0.5, -4.0e15 - 1.0}) {
        EXPECT_EQ(V::roundToLong(x), std::lrint(x)) << x;
    }
}

TEST(VectorPolarSpecial, AxesAndSignedZeros)
{
    struct Case { double re, im, mag, phase; };
    const double pi = M_PI;
    // Signed zeros decide the phase on the negative real axis: -0 + 0i gives π and -0 - 0i gives
    // -π, as atan2 does.
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0.0},     {-0.0, 0.0, 0.0, pi},   {-0.0, -0.0, 0.0, -pi},
        {1.0, 0.0, 1.0, 0.0},     {-1.0, 0.0, 1.0, pi},   {-1.0, -0.0, 1.0, -pi},
        {0.0, 2.0, 2.0, pi / 2},  {0.0, -2.0, 2.0, -pi / 2}, {3.0, 4.0, 5.0, std::atan2(4.0, 3.0)},
    };
    const int n = int(sizeof(cases) / sizeof(cases[0]));
    std::vector<double> re(n), im(n), mag(n), ph(n);
    std::vector<float> fre(n), fim(n), fmag(n), fph(n);
    for (int i = 0; i < n; ++i) {
        re[i] = cases[i].re;
        im[i] = cases[i].im;
        fre[i] = float(cases[i].re);
        fim[i] = float(cases[i].im);
    }
    V::cartesianToPolar(re.data(), im.data(), mag.data(), ph.data(), n);
    V::cartesianToPolar(fre.data(), fim.data(), fmag.data(), fph.data(), n);
    for (int i = 0; i < n; ++i) {
        EXPECT_DOUBLE_EQ(mag[i], cases[i].mag) << i;
        EXPECT_DOUBLE_EQ(ph[i], cases[i].phase) << i;
        EXPECT_FLOAT_EQ(fmag[i], float(cases[i].mag)) << i;
        EXPECT_FLOAT_EQ(fph[i], float(cases[i].phase)) << i;
    }
    // Magnitude 0 at phase 1 must give exact zeros.
    std::vector<double> m2 = {2.0, 2.0, 0.0}, p2 = {0.0, pi / 2, 1.0}, r2(3), i2(3);
    V::polarToCartesian(m2.data(), p2.data(), r2.data(), i2.data(), 3);
    EXPECT_DOUBLE_EQ(r2[0], 2.0);
    EXPECT_EQ(i2[0], 0.0);
    // cos(π/2) in double is about 6e-17, not 0, hence the tolerance.
    EXPECT_NEAR(r2[1], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(i2[1], 2.0);
    EXPECT_EQ(r2[2], 0.0);
    EXPECT_EQ(i2[2], 0.0);
}

TEST(VectorMagnitude, IsTheEuclideanNorm)
{
    const float re[] = {3.0f, 0.0f, -5.0f}, im[] = {4.0f, -2.0f, 12.0f};
    float mag[3];
    V::magnitude(re, im, mag, 3);
    EXPECT_EQ(mag[0], 5.0f);
    EXPECT_EQ(mag[1], 2.0f);
    EXPECT_EQ(mag[2], 13.0f);
}

TEST(VectorAutoCorrelation, IsUnbiasedAndZeroBeyondTheInput)
{
    const float src[] = {1.0f, 2.0f, 3.0f, 4.0f};
    float dst[6];
    for (float &d : dst) d = 99.0f;
    V::autoCorrelation(src, 4, dst, 6);
    // Lag k sums x[i]·x[i+k] and divides by the n - k terms; lag 1 is (2 + 6 + 12) / 3.
    EXPECT_FLOAT_EQ(dst[0], (1 + 4 + 9 + 16) / 4.0f);
    EXPECT_FLOAT_EQ(dst[1], (2 + 6 + 12) / 3.0f);
    EXPECT_FLOAT_EQ(dst[2], (3 + 8) / 2.0f);
    EXPECT_FLOAT_EQ(dst[3], 4.0f);
    // Lags at or past the input length have no terms and are written as 0 over the 99 prefill.
    EXPECT_EQ(dst[4], 0.0f);
    EXPECT_EQ(dst[5], 0.0f);
}

TEST(VectorInterleave, RoundTripsChannelsAndFrames)
{
    for (int channels : {1, 2, 3}) {
        const int frames = 5;
        std::vector<std::vector<float>> ch(channels, std::vector<float>(frames));
        std::vector<const float *> in(channels);
        for (int c = 0; c < channels; ++c) {
            // c·100 + i encodes both channel and frame, so any swap shows.
            for (int i = 0; i < frames; ++i) ch[c][i] = float(c * 100 + i);
            in[c] = ch[c].data();
        }
        std::vector<float> frameData(channels * frames);
        V::interleave(in.data(), channels, frames, frameData.data());
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) EXPECT_EQ(frameData[i * channels + c], float(c * 100 + i));
        std::vector<std::vector<float>> back(channels, std::vector<float>(frames, -1.0f));
        std::vector<float *> out(channels);
        for (int c = 0; c < channels; ++c) out[c] = back[c].data();
        V::deinterleave(frameData.data(), channels, frames, out.data());
        EXPECT_EQ(back, ch) << channels;
    }
}

TEST(VectorDenormals, DazIsPerThreadSetting)
{
    const bool before = V::denormalsAreZero();
    V::setDenormalsAreZero(true);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(V::denormalsAreZero());
    // 1e-40 is below FLT_MIN (≈1.18e-38); with the flag set the input reads as 0, so the product
    // is 0; volatile stops compile-time folding.
    volatile float tiny = 1e-40f; // a denormal
    volatile float doubled = tiny * 2.0f;
    EXPECT_EQ(doubled, 0.0f);
#endif
    V::setDenormalsAreZero(false);
    EXPECT_FALSE(V::denormalsAreZero());
    // Restores the setting found on entry.
    V::setDenormalsAreZero(before);
}

TEST(VectorComplex, SplitAndPackAtEveryTailLength)
{
    for (int n : {1, 2, 3, 4, 5, 7, 9, 513}) {
        std::vector<double> packed(2 * n);
        std::vector<float> packedF(2 * n);
        for (int i = 0; i < 2 * n; ++i) {
            // Steps of 0.5 from -3.0 are exact in float, so both precisions see the same numbers.
            packed[i] = i * 0.5 - 3.0;
            packedF[i] = float(packed[i]);
        }
        std::vector<double> re(n), im(n);
        std::vector<float> reF(n), imF(n);
        V::splitComplex(packed.data(), re.data(), im.data(), n);
        V::splitComplex(packedF.data(), reF.data(), imF.data(), n);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(re[k], packed[2 * k]) << n;
            ASSERT_EQ(im[k], packed[2 * k + 1]) << n;
            ASSERT_EQ(reF[k], packedF[2 * k]) << n;
            ASSERT_EQ(imF[k], packedF[2 * k + 1]) << n;
        }
        std::vector<double> back(2 * n, 99.0), zeroIm(2 * n, 99.0);
        std::vector<float> backF(2 * n, 99.0f);
        V::packComplex(re.data(), im.data(), back.data(), n);
        V::packComplex(reF.data(), imF.data(), backF.data(), n);
        // A null imaginary input packs zeros into the odd slots.
        V::packComplex(re.data(), nullptr, zeroIm.data(), n);
        EXPECT_EQ(back, packed) << n;
        EXPECT_EQ(backF, packedF) << n;
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(zeroIm[2 * k], re[k]);
            ASSERT_EQ(zeroIm[2 * k + 1], 0.0);
        }

        // Compacting the real parts into the packed array itself.
        std::vector<double> inPlace = packed, imOnly(n);
        // The real outputs overwrite the packed input they are read from; slot k is never past
        // slot 2k, and the result must still equal the separate split.
        V::splitComplex(inPlace.data(), inPlace.data(), imOnly.data(), n);
        std::vector<float> inPlaceF = packedF;
        // A null imaginary output drops the imaginary parts.
        V::splitComplex(inPlaceF.data(), inPlaceF.data(), nullptr, n);
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(inPlace[k], re[k]) << n << " " << k;
            ASSERT_EQ(imOnly[k], im[k]) << n << " " << k;
            ASSERT_EQ(inPlaceF[k], reF[k]) << n << " " << k;
        }
    }
}
