/*
 * Tests the real-to-complex FFT wrapper in double and single precision: refused sizes and the
 * messages printed for them, each forward and inverse form (cartesian, interleaved, polar,
 * magnitude, cepstral) checked against the direct formulas and against each other, and inverses
 * that ignore DC and Nyquist imaginary parts. Further tests cover null imaginary arrays,
 * misaligned buffers and inputs left untouched. They also check that no heap allocation happens
 * once the object is prepared, that lazy and eager preparation give identical output, and that
 * construction works on several threads. The last suite reads the process-wide profile report
 * before and after one call, to check which named back-end points that call records.
 */
#include "dsp/FFT.h"

#include "support/HeapCounter.h"
#include "system/ProfileTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Vortel::FFT;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Uniform noise in [-1, 1) from a fixed seed, so each size gets the same signal on every run and
// failures can be reproduced.
template <typename T>
std::vector<T> randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<T> v(n);
    for (auto &x : v) x = T(d(rng));
    return v;
}

// Absolute error per unit of signal; callers multiply it by n because unnormalised transforms grow
// their values by up to n.
template <typename T>
constexpr double tolerance();
template <>
constexpr double tolerance<double>() { return 1e-12; }
template <>
constexpr double tolerance<float>() { return 2e-5; }

} // namespace

TEST(FFT, RefusesSizesThatAreNotPowersOfTwoOfAtLeastTwo)
{
    // The last value is the most negative int, written as a subtraction because the literal
    // 2147483648 would not have type int.
    for (int size : {0, 1, 3, 6, -4, 1000, -2147483647 - 1}) {
        CaptureStderr();
        EXPECT_THROW(FFT fft(size), FFT::Exception) << size;
        EXPECT_EQ(GetCapturedStderr(),
                  "FFT::FFT(" + std::to_string(size) + "): power-of-two sizes only supported, minimum size 2\n");
    }
    // The thrown exception converts to int, and for a refused size that value is 0.
    try {
        FFT fft(6);
        FAIL();
    } catch (FFT::Exception e) {
        EXPECT_EQ(int(e), 0);
    }
    CaptureStderr();
    // A size of 2 is the smallest accepted. With a second argument of 1 the object still builds,
    // and the shared method selector still reads 0 afterwards.
    FFT two(2, 1);
    EXPECT_EQ(GetCapturedStderr(), "FFT::FFT(2): using IPP implementation\n");
    const double in[2] = {3.0, 1.0};
    double re[2], im[2];
    // For n = 2 the bins are the sum and the difference: 3 + 1 = 4 and 3 - 1 = 2.
    two.forward(in, re, im);
    EXPECT_DOUBLE_EQ(re[0], 4.0);
    EXPECT_DOUBLE_EQ(re[1], 2.0);
    EXPECT_EQ(FFT::m_method.load(), 0);
}

TEST(FFTDeathTest, UnavailableMethodsAbort)
{
    // The threadsafe style re-runs the test binary for each death statement, so assigning the
    // shared m_method inside it never leaks into the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            FFT::m_method = 1;
            FFT fft(8);
        },
        "FFT::FFT\\(8\\): WARNING: Selected implemention not available\n"
        "FFT::FFT\\(8\\): ERROR: Fallback implementation not available!");
    // Selector 3 goes straight to the fallback error, without the warning that selector 1 prints
    // first.
    EXPECT_DEATH(
        {
            FFT::m_method = 3;
            FFT fft(16);
        },
        "FFT::FFT\\(16\\): ERROR: Fallback implementation not available!");
}

template <typename T>
class FFTBoth : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(FFTBoth, Precisions);

TYPED_TEST(FFTBoth, ImpulseHasAFlatSpectrum)
{
    using T = TypeParam;
    for (int n : {2, 8, 1024}) {
        FFT fft(n);
        // The outputs start at 9, so any bin the transform failed to write would fail the check
        // against 1 and 0.
        std::vector<T> in(n, T(0)), re(n / 2 + 1, T(9)), im(n / 2 + 1, T(9));
        in[0] = T(1);
        fft.forward(in.data(), re.data(), im.data());
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(re[k], 1.0, tolerance<T>()) << n << " " << k;
            EXPECT_NEAR(im[k], 0.0, tolerance<T>()) << n << " " << k;
        }
    }
}

TYPED_TEST(FFTBoth, RoundTripGivesNTimesTheInputInEveryForm)
{
    using T = TypeParam;
    for (int n : {2, 4, 64, 4096}) {
        FFT fft(n);
        const int bins = n / 2 + 1;
        const auto x = randomSignal<T>(n, unsigned(n));
        // The interleaved form packs each bin as a real/imaginary pair, so it needs 2 * bins = n +
        // 2 values; for n = 4 that is 6.
        std::vector<T> re(bins), im(bins), mag(bins), phase(bins), packed(n + 2), out(n);
        auto check = [&](const char *how) {
            // Inverses are not divided by n, so a round trip returns n times the input, and the
            // error bound grows with n as well.
            for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i], n * double(x[i]), n * tolerance<T>()) << how << " n=" << n << " i=" << i;
        };
        fft.forward(x.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), out.data());
        check("cartesian");
        fft.forwardInterleaved(x.data(), packed.data());
        fft.inverseInterleaved(packed.data(), out.data());
        check("interleaved");
        fft.forwardPolar(x.data(), mag.data(), phase.data());
        fft.inversePolar(mag.data(), phase.data(), out.data());
        check("polar");

        // The forms agree with each other bin by bin.
        std::vector<T> mag2(bins);
        fft.forwardMagnitude(x.data(), mag2.data());
        for (int k = 0; k < bins; ++k) {
            EXPECT_NEAR(packed[2 * k], re[k], tolerance<T>() * n);
            EXPECT_NEAR(packed[2 * k + 1], im[k], tolerance<T>() * n);
            EXPECT_NEAR(mag[k], std::hypot(double(re[k]), double(im[k])), tolerance<T>() * n);
            // Phases lie in [-pi, pi] whatever the size, so their tolerance is absolute and is not
            // scaled by n.
            EXPECT_NEAR(phase[k], std::atan2(double(im[k]), double(re[k])), 1e-4);
            EXPECT_NEAR(mag2[k], mag[k], tolerance<T>() * n);
        }
        // For real input the DC and Nyquist bins are purely real, so both packed imaginary slots
        // must be exactly zero.
        EXPECT_EQ(packed[1], T(0));
        EXPECT_EQ(packed[n + 1], T(0));
    }
}

// Round trips cannot tell a transform from its conjugate: check both
// directions against the definitions. Forward: X[k] = sum x[t] e^(-2 pi i k t / n).
// Inverse: out[t] = re[0] + (-1)^t re[n/2] + 2 sum(k = 1 .. n/2 - 1)
// (re[k] cos(2 pi k t / n) - im[k] sin(2 pi k t / n)), with no division by n.
TYPED_TEST(FFTBoth, MatchesTheDirectTransformFormulas)
{
    using T = TypeParam;
    // 16 and up: the single-precision inverse goes through a complex
    // transform of half the size.
    for (int n : {2, 8, 16, 64, 1024}) {
        FFT fft(n);
        const int bins = n / 2 + 1;
        const auto x = randomSignal<T>(n, unsigned(100 + n));
        std::vector<T> re(bins), im(bins);
        fft.forward(x.data(), re.data(), im.data());
        for (int k = 0; k < bins; ++k) {
            long double wantRe = 0, wantIm = 0;
            for (int t = 0; t < n; ++t) {
                // The reference sums in long double, so its rounding error stays well below the
                // tolerance being tested.
                const long double a = 2.0L * M_PI * k * t / n;
                wantRe += x[t] * std::cos(a);
                wantIm -= x[t] * std::sin(a);
            }
            EXPECT_NEAR(re[k], double(wantRe), n * tolerance<T>()) << n << " bin " << k;
            EXPECT_NEAR(im[k], double(wantIm), n * tolerance<T>()) << n << " bin " << k;
        }

        const auto sre = randomSignal<T>(bins, unsigned(200 + n)), sim = randomSignal<T>(bins, unsigned(300 + n));
        std::vector<T> out(n);
        fft.inverse(sre.data(), sim.data(), out.data());
        for (int t = 0; t < n; ++t) {
            // At Nyquist, cos(pi t) alternates as +1, -1, +1, and the sine term vanishes; DC and
            // Nyquist are counted once, every other bin twice.
            long double want = sre[0] + ((t % 2) ? -1.0L : 1.0L) * sre[n / 2];
            for (int k = 1; k < n / 2; ++k) {
                const long double a = 2.0L * M_PI * k * t / n;
                want += 2.0L * (sre[k] * std::cos(a) - sim[k] * std::sin(a));
            }
            EXPECT_NEAR(out[t], double(want), n * tolerance<T>()) << n << " t " << t;
        }
    }
}

// The phase vocoder's forms: single-precision transforms of a spectrum kept
// in double, whose phases may have accumulated millions of radians.
TEST(FFT, MixedPrecisionPolarRoundTripGivesNTimesTheInput)
{
    for (int n : {2, 16, 64, 2048}) {
        FFT fft(n);
        // Prepares the single-precision path, which then handles float signals with spectra held
        // in double.
        fft.prepareFloat();
        const int bins = n / 2 + 1;
        const auto x = randomSignal<float>(n, unsigned(500 + n));
        std::vector<double> mag(bins), phase(bins);
        fft.forwardPolar(x.data(), mag.data(), phase.data());
        std::vector<double> wideMag(bins), widePhase(bins);
        std::vector<double> wide(x.begin(), x.end());
        // The same signal widened to double gives the reference spectrum for the mixed-precision
        // result.
        fft.forwardPolar(wide.data(), wideMag.data(), widePhase.data());
        for (int k = 0; k < bins; ++k) {
            EXPECT_NEAR(mag[k], wideMag[k], n * tolerance<float>()) << n << " bin " << k;
            // Phase is only compared where the magnitude is large enough for the phase to be well
            // defined.
            if (wideMag[k] > 1e-3) {
                EXPECT_NEAR(phase[k], widePhase[k], 1e-4) << n << " bin " << k;
            }
            // Adds whole turns: for k = 4 the shift is 2 pi * 1,000,000, about 6.3 million
            // radians, which leaves cos and sin unchanged in exact arithmetic. The inverse must
            // still recover the signal.
            phase[k] += 2.0 * M_PI * 250000.0 * double(k % 5);
        }
        std::vector<float> out(n);
        fft.inversePolar(mag.data(), phase.data(), out.data());
        for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i], n * double(x[i]), n * tolerance<float>()) << n << " i=" << i;
    }
}

TYPED_TEST(FFTBoth, NullImaginaryPartsMeanOnlyRealsAreWrittenOrRead)
{
    using T = TypeParam;
    const int n = 16;
    FFT fft(n);
    const auto x = randomSignal<T>(n, 7);
    // re2 is one slot longer than the bins and filled with -5; that last slot shows whether the
    // transform wrote past the bins.
    std::vector<T> re(n / 2 + 1), im(n / 2 + 1), re2(n / 2 + 2, T(-5));
    fft.forward(x.data(), re.data(), im.data());
    fft.forward(x.data(), re2.data(), nullptr);
    for (int k = 0; k <= n / 2; ++k) EXPECT_EQ(re2[k], re[k]);
    EXPECT_EQ(re2[n / 2 + 1], T(-5)); // nothing beyond the bins

    std::vector<T> a(n), b(n), zeros(n / 2 + 1, T(0));
    // A null imaginary array must behave exactly like an array of zeros.
    fft.inverse(re.data(), nullptr, a.data());
    fft.inverse(re.data(), zeros.data(), b.data());
    for (int i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]);
}

TYPED_TEST(FFTBoth, InversesIgnoreImaginaryPartsOfDcAndNyquist)
{
    using T = TypeParam;
    const int n = 32, bins = n / 2 + 1;
    FFT fft(n);
    const auto x = randomSignal<T>(n, 11);
    std::vector<T> re(bins), im(bins), mag(bins), phase(bins), packed(n + 2);
    fft.forward(x.data(), re.data(), im.data());
    fft.forwardInterleaved(x.data(), packed.data());
    fft.forwardPolar(x.data(), mag.data(), phase.data());

    std::vector<T> clean(n), dirty(n);
    fft.inverse(re.data(), im.data(), clean.data());
    // These imaginary parts cannot arise from a real signal; the inverse must drop them, so the
    // output has to match bit for bit.
    im[0] = T(3.5);
    im[n / 2] = T(-2.0);
    fft.inverse(re.data(), im.data(), dirty.data());
    for (int i = 0; i < n; ++i) EXPECT_EQ(dirty[i], clean[i]) << "inverse " << i;

    fft.inverseInterleaved(packed.data(), clean.data());
    // Index 1 and index n + 1 are the DC and Nyquist imaginary slots of the packed form.
    packed[1] = T(4.0);
    packed[n + 1] = T(-7.0);
    fft.inverseInterleaved(packed.data(), dirty.data());
    for (int i = 0; i < n; ++i) EXPECT_EQ(dirty[i], clean[i]) << "interleaved " << i;

    // A phase off the real axis at DC and Nyquist leaves only its cosine part.
    std::vector<T> m2 = mag, p2 = phase, polar(n), want(n);
    m2[0] = T(2.0);
    p2[0] = T(0.7);
    m2[n / 2] = T(1.0);
    p2[n / 2] = T(-2.0);
    fft.inversePolar(m2.data(), p2.data(), polar.data());
    std::vector<T> re3(bins), im3(bins);
    for (int k = 0; k < bins; ++k) {
        re3[k] = T(double(m2[k]) * std::cos(double(p2[k])));
        im3[k] = T(double(m2[k]) * std::sin(double(p2[k])));
    }
    // The reference keeps only m cos p at DC and Nyquist, which is the part inversePolar is
    // expected to use.
    im3[0] = im3[n / 2] = T(0);
    fft.inverse(re3.data(), im3.data(), want.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(polar[i], want[i], n * tolerance<T>()) << "polar " << i;
}

TYPED_TEST(FFTBoth, InverseInterleavedLeavesItsInputUnchanged)
{
    using T = TypeParam;
    const int n = 256;
    FFT fft(n);
    const auto x = randomSignal<T>(n, 3);
    std::vector<T> packed(n + 2), out(n);
    fft.forwardInterleaved(x.data(), packed.data());
    // Index 1 is ignored by the inverse, yet it must still be unchanged afterwards.
    packed[1] = T(1.25); // even the ignored parts stay as given
    const std::vector<T> before = packed;
    fft.inverseInterleaved(packed.data(), out.data());
    EXPECT_EQ(packed, before);
    // Also from storage whose alignment differs from the plan's.
    std::vector<T> shifted(n + 3);
    // Copied one element in, so the input starts at a different alignment; n + 3 leaves room for n
    // + 2 values after the offset.
    std::copy(before.begin(), before.end(), shifted.begin() + 1);
    const std::vector<T> shiftedBefore = shifted;
    std::vector<T> out2(n + 1);
    fft.inverseInterleaved(shifted.data() + 1, out2.data() + 1);
    EXPECT_EQ(shifted, shiftedBefore);
    for (int i = 0; i < n; ++i) EXPECT_EQ(out2[i + 1], out[i]);
}

TYPED_TEST(FFTBoth, MisalignedArraysGiveTheSameResults)
{
    using T = TypeParam;
    const int n = 128, bins = n / 2 + 1;
    FFT fft(n);
    const auto x = randomSignal<T>(n, 5);
    std::vector<T> re(bins), im(bins);
    fft.forward(x.data(), re.data(), im.data());
    std::vector<T> xs(n + 1), packed(n + 3), outs(n + 1), out(n);
    std::copy(x.begin(), x.end(), xs.begin() + 1);
    fft.forwardInterleaved(xs.data() + 1, packed.data() + 1);
    for (int k = 0; k < bins; ++k) {
        // Exact equality is required: the misaligned path must give bitwise the same numbers as
        // the aligned one.
        EXPECT_EQ(packed[1 + 2 * k], re[k]);
        EXPECT_EQ(packed[2 + 2 * k], im[k]);
    }
    fft.inverse(re.data(), im.data(), out.data());
    fft.inverse(re.data(), im.data(), outs.data() + 1);
    for (int i = 0; i < n; ++i) EXPECT_EQ(outs[i + 1], out[i]);
}

TYPED_TEST(FFTBoth, CepstrumOfZerosIsTheLogOfTheOffsetAtZero)
{
    using T = TypeParam;
    const int n = 64;
    FFT fft(n);
    // The output is filled with 99 so that any sample left unwritten would fail.
    std::vector<T> zeros(n / 2 + 1, T(0)), out(n, T(99));
    fft.inverseCepstral(zeros.data(), out.data());
    // All-zero input makes every log-magnitude equal to the log of the offset converted to T, a
    // constant spectrum. Its unnormalised inverse is n times that constant at index 0 and zero
    // everywhere else.
    const double want = n * std::log(double(T(0.000001)));
    EXPECT_NEAR(out[0], want, std::fabs(want) * (sizeof(T) == 4 ? 1e-6 : 1e-12));
    // Checks the reference value itself: log(1e-6) is about -13.8155.
    EXPECT_NEAR(want / n, -13.8155, 1e-4);
    for (int i = 1; i < n; ++i) EXPECT_NEAR(out[i], 0.0, std::fabs(want) * tolerance<T>()) << i;
    EXPECT_EQ(zeros, std::vector<T>(n / 2 + 1, T(0))); // input untouched
}

TYPED_TEST(FFTBoth, NoTransformAllocatesAfterPreparation)
{
    using T = TypeParam;
    const int n = 2048, bins = n / 2 + 1;
    FFT fft(n);
    // Prepares only the precision under test, so the first transform in the lambda runs straight
    // after preparation.
    if (sizeof(T) == 8) fft.prepareDouble(); else fft.prepareFloat();
    const auto x = randomSignal<T>(n, 1);
    std::vector<T> re(bins), im(bins), mag(bins), phase(bins), packed(n + 2), out(n), unaligned(n + 1);
    // From the very first transform after preparation, as on the stretcher's
    // first real-time chunk.
    auto everything = [&] {
        fft.forward(x.data(), re.data(), im.data());
        fft.forward(x.data(), re.data(), nullptr);
        fft.forwardInterleaved(x.data(), packed.data());
        fft.forwardPolar(x.data(), mag.data(), phase.data());
        fft.forwardMagnitude(x.data(), mag.data());
        fft.inverse(re.data(), im.data(), out.data());
        // Includes a null imaginary part and an output one element off alignment, so those paths
        // are counted too.
        fft.inverse(re.data(), nullptr, unaligned.data() + 1);
        fft.inverseInterleaved(packed.data(), out.data());
        fft.inversePolar(mag.data(), phase.data(), out.data());
        fft.inverseCepstral(mag.data(), out.data());
    };
    TestSupport::HeapCounter counter;
    everything();
    everything();
    // Two full passes over every form must leave the allocation count at zero.
    EXPECT_EQ(counter.count(), 0);
}

TYPED_TEST(FFTBoth, FirstTransformPreparesAndPreparingTwiceChangesNothing)
{
    using T = TypeParam;
    const int n = 16;
    // lazy is never prepared, so its first transform prepares it. eager is prepared twice, and the
    // output from both must be identical.
    FFT lazy(n), eager(n);
    if (sizeof(T) == 8) {
        eager.prepareDouble();
        eager.prepareDouble();
    } else {
        eager.prepareFloat();
        eager.prepareFloat();
    }
    const auto x = randomSignal<T>(n, 2);
    std::vector<T> a(n + 2), b(n + 2);
    lazy.forwardInterleaved(x.data(), a.data());
    eager.forwardInterleaved(x.data(), b.data());
    EXPECT_EQ(a, b);
}

// Plans are made and destroyed under one process-wide lock: FFTs built and
// dropped on several threads at once must all work (and ThreadSanitizer stays
// quiet).
TEST(FFT, ConcurrentConstructionOnSeveralThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                // Sizes cycle through 2^1 to 2^12; for example t = 5, round = 7 gives (12 % 12) =
                // 0, so n = 2.
                const int n = 1 << (1 + (t + round) % 12);
                FFT fft(n);
                std::vector<double> x(n, 0.0), re(n / 2 + 1), im(n / 2 + 1);
                std::vector<float> xf(n, 0.0f), ref(n / 2 + 1);
                x[0] = 1.0;
                xf[0] = 1.0f;
                fft.forward(x.data(), re.data(), im.data());
                fft.forward(xf.data(), ref.data(), nullptr);
                // An impulse gives 1 in every bin, so checking the Nyquist bin in both precisions
                // catches a broken plan.
                if (re[n / 2] != 1.0 || ref[n / 2] != 1.0f) ++failures[t];
            }
        });
    for (auto &th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

namespace {

// Calls per back-end point name, read from the process-wide profile report.
std::map<std::string, int> backEndCalls()
{
    std::map<std::string, int> calls;
    const std::string report = Vortel::ProfileTable::instance().report();
    // Parsing starts at the "By name:" section, so any other section of the report is skipped.
    std::istringstream lines(report.substr(report.find("\nBy name:\n")));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.rfind('(');
        // Keeps lines that start with "D_IPP::", end with ':' and contain a '('. The name is the
        // text before the last '(', and stoi reads the digits right after it.
        if (line.compare(0, 7, "D_IPP::") != 0 || open == std::string::npos || line.back() != ':') continue;
        calls[line.substr(0, open)] = std::stoi(line.substr(open + 1));
    }
    return calls;
}

struct PointCase {
    const char *operation;
    std::function<void(FFT &)> call;
    // Names expected to gain exactly one call from the operation; every other back-end point must
    // stay unchanged.
    std::set<std::string> points; // each gains exactly one call; no other back-end point moves
};

// Lets gtest print a case by its operation name.
void PrintTo(const PointCase &c, std::ostream *out) { *out << c.operation; }

class FFTProfilingPoints : public ::testing::TestWithParam<PointCase> {};

const int pointSize = 16;
// Shared buffers of n + 2 values, large enough for the interleaved forms. Nonzero fills give each
// call data to work on.
std::vector<double> d(pointSize + 2, 0.5), d2(pointSize + 2, 0.25), dOut(pointSize + 2);
std::vector<float> f(pointSize + 2, 0.5f), f2(pointSize + 2, 0.25f), fOut(pointSize + 2);

} // namespace

TEST_P(FFTProfilingPoints, EachOperationRecordsItsNamedPoints)
{
    const PointCase &c = GetParam();
    Vortel::ProfileTable::setEnabled(true);
    FFT fft(pointSize);
    // Both precisions are prepared before the first snapshot, so preparation is not counted in the
    // difference.
    fft.prepareDouble();
    fft.prepareFloat();
    const auto before = backEndCalls();
    c.call(fft);
    const auto after = backEndCalls();
    for (const auto &[name, count] : after) {
        const auto was = before.find(name);
        // A name missing from the first snapshot counts as having had zero calls.
        const int gained = count - (was == before.end() ? 0 : was->second);
        EXPECT_EQ(gained, c.points.count(name) ? 1 : 0) << c.operation << ": " << name;
    }
    // A listed point that was never recorded would be absent from the report and slip past the
    // loop above, so its presence is checked separately.
    for (const std::string &name : c.points) EXPECT_EQ(after.count(name), 1u) << c.operation << ": " << name;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FFTProfilingPoints,
    ::testing::Values(
        PointCase{"forward d", [](FFT &t) { t.forward(d.data(), dOut.data(), d2.data()); },
                  {"D_IPP::forward [d]", "D_IPP::unpackDouble"}},
        PointCase{"forwardInterleaved d", [](FFT &t) { t.forwardInterleaved(d.data(), dOut.data()); },
                  {"D_IPP::forwardInterleaved [d]"}},
        PointCase{"forwardPolar d", [](FFT &t) { t.forwardPolar(d.data(), dOut.data(), d2.data()); },
                  {"D_IPP::forwardPolar [d]", "D_IPP::unpackDouble", "D_IPP::forwardPolar [d] conv"}},
        PointCase{"forwardMagnitude d", [](FFT &t) { t.forwardMagnitude(d.data(), dOut.data()); },
                  {"D_IPP::forwardMagnitude [d]", "D_IPP::unpackDouble"}},
        PointCase{"inverse d", [](FFT &t) { t.inverse(d.data(), d2.data(), dOut.data()); },
                  {"D_IPP::inverse [d]", "D_IPP::packDouble"}},
        PointCase{"inverseInterleaved d", [](FFT &t) { t.inverseInterleaved(d.data(), dOut.data()); },
                  {"D_IPP::inverse [d]"}},
        PointCase{"inversePolar d", [](FFT &t) { t.inversePolar(d.data(), d2.data(), dOut.data()); },
                  {"D_IPP::inversePolar [d]", "D_IPP::inversePolar [d] postconv", "D_IPP::packDouble"}},
        PointCase{"inverseCepstral d", [](FFT &t) { t.inverseCepstral(d.data(), dOut.data()); },
                  {"D_IPP::inverseCepstral [d]", "D_IPP::packDouble"}},
        PointCase{"forward f", [](FFT &t) { t.forward(f.data(), fOut.data(), nullptr); },
                  {"D_IPP::forward [f]", "D_IPP::unpackFloat"}},
        PointCase{"forwardInterleaved f", [](FFT &t) { t.forwardInterleaved(f.data(), fOut.data()); },
                  {"D_IPP::forwardInterleaved [f]"}},
        PointCase{"forwardPolar f", [](FFT &t) { t.forwardPolar(f.data(), fOut.data(), f2.data()); },
                  {"D_IPP::forwardPolar [f]", "D_IPP::unpackFloat", "D_IPP::forwardPolar [f] conv"}},
        PointCase{"forwardMagnitude f", [](FFT &t) { t.forwardMagnitude(f.data(), fOut.data()); },
                  {"D_IPP::forwardMagnitude [f]", "D_IPP::unpackFloat"}},
        PointCase{"inverse f", [](FFT &t) { t.inverse(f.data(), nullptr, fOut.data()); },
                  {"D_IPP::inverse [f]", "D_IPP::packFloat"}},
        PointCase{"inverseInterleaved f", [](FFT &t) { t.inverseInterleaved(f.data(), fOut.data()); },
                  {"D_IPP::inverse [f]"}},
        PointCase{"inversePolar f", [](FFT &t) { t.inversePolar(f.data(), f2.data(), fOut.data()); },
                  {"D_IPP::inversePolar [f]", "D_IPP::inversePolar [f] postconv", "D_IPP::packFloat"}},
        PointCase{"inverseCepstral f", [](FFT &t) { t.inverseCepstral(f.data(), fOut.data()); },
                  {"D_IPP::inverseCepstral [f]", "D_IPP::packFloat"}}),
    [](const ::testing::TestParamInfo<PointCase> &info) {
        // gtest parameter names allow only letters, digits and underscores, so the spaces in the
        // operation name become underscores.
        std::string name = info.param.operation;
        for (char &ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });
