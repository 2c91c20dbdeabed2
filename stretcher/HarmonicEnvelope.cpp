#include "HarmonicEnvelope.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace Vortel {

namespace {

// Peaks within this much of the frame's highest set the spacing: 30 dB, in
// nepers (natural log of magnitude). Weaker peaks (a noise floor between
// widely spaced harmonics, leakage above the top of the sound) would measure
// the gaps between one another.
const double strongPeakNepers = 30.0 / 8.685889638065035;

// Every pass below goes over the whole spectrum without a branch that
// depends on it: on a noisy spectrum, where every third bin or so is a peak,
// such a branch mispredicts at every other bin (searched bin by bin, the
// peaks cost twice the rest of the formant shift). Peaks are marked as
// bits, gathered a word at a time, and visited by their set bits. The
// passes over every bin go four at a time where the processor has AVX2,
// else two.

inline void setBit(uint64_t *bits, int i, bool on) { bits[i / 64] |= uint64_t(on) << (i % 64); }

// The bits, shifted to bin `from` within its word, of bins from .. to - 1
// (from even, to - from even, both in one word) that are at least as high
// as the bin below, higher than the one above, and at least `lowest`.
uint64_t strongBitsSse2(const double *v, int from, int to, double lowest)
{
    const __m128d floor = _mm_set1_pd(lowest);
    uint64_t word = 0;
    for (int i = from; i < to; i += 2) {
        const __m128d m = _mm_loadu_pd(v + i);
        const __m128d peak = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(m, _mm_loadu_pd(v + i - 1)),
                                                   _mm_cmpgt_pd(m, _mm_loadu_pd(v + i + 1))),
                                        _mm_cmpge_pd(m, floor));
        word |= uint64_t(_mm_movemask_pd(peak)) << (i % 64);
    }
    return word;
}

__attribute__((target("avx2")))
uint64_t strongBitsAvx2(const double *v, int from, int to, double lowest)
{
    const __m256d floor = _mm256_set1_pd(lowest);
    uint64_t word = 0;
    int i = from;
    for (; i + 4 <= to; i += 4) {
        const __m256d m = _mm256_loadu_pd(v + i);
        const __m256d peak = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(m, _mm256_loadu_pd(v + i - 1), _CMP_GE_OQ),
                          _mm256_cmp_pd(m, _mm256_loadu_pd(v + i + 1), _CMP_GT_OQ)),
            _mm256_cmp_pd(m, floor, _CMP_GE_OQ));
        word |= uint64_t(_mm256_movemask_pd(peak)) << (i % 64);
    }
    return word | strongBitsSse2(v, i, to, lowest);
}

// The same for bins that are at least as high as `around`: the larger of
// the running maxima m at i - reach and at i + lastStart.
uint64_t windowBitsSse2(const double *v, const double *m, int from, int to, int reach, int lastStart)
{
    uint64_t word = 0;
    for (int i = from; i < to; i += 2) {
        const __m128d around = _mm_max_pd(_mm_loadu_pd(m + i - reach), _mm_loadu_pd(m + i + lastStart));
        word |= uint64_t(_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(v + i), around))) << (i % 64);
    }
    return word;
}

__attribute__((target("avx2")))
uint64_t windowBitsAvx2(const double *v, const double *m, int from, int to, int reach, int lastStart)
{
    uint64_t word = 0;
    int i = from;
    for (; i + 4 <= to; i += 4) {
        const __m256d around = _mm256_max_pd(_mm256_loadu_pd(m + i - reach),
                                             _mm256_loadu_pd(m + i + lastStart));
        word |= uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(v + i), around, _CMP_GE_OQ)))
                << (i % 64);
    }
    return word | windowBitsSse2(v, m, i, to, reach, lastStart);
}

// out[i] = max(a[i], b[i]) for i < count; out may be a when b lies above it.
void maximaSse2(const double *a, const double *b, double *out, int count)
{
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        _mm_storeu_pd(out + i, _mm_max_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
    }
    for (; i < count; ++i) out[i] = std::max(a[i], b[i]);
}

__attribute__((target("avx2")))
void maximaAvx2(const double *a, const double *b, double *out, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm256_storeu_pd(out + i, _mm256_max_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
    }
    maximaSse2(a + i, b + i, out + i, count - i);
}

double highestOf(const double *v, int n)
{
    __m128d a = _mm_set1_pd(v[0]), b = a;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        a = _mm_max_pd(a, _mm_loadu_pd(v + i));
        b = _mm_max_pd(b, _mm_loadu_pd(v + i + 2));
    }
    a = _mm_max_pd(a, b);
    double highest = std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
    for (; i < n; ++i) highest = std::max(highest, v[i]);
    return highest;
}

// Bits of the bins 1 .. n - 2 that are higher than the bin above, at least
// as high as the one below (a plateau counts once, at its last bin) and at
// least `lowest`.
void markStrongPeaks(const double *v, int n, double lowest, uint64_t *bits)
{
    const bool wide = CpuFeatures::avx2();
    const int pairsEnd = 2 + (n - 3) / 2 * 2;
    for (int w = 0; w < (n + 63) / 64; ++w) {
        const int from = std::max(2, w * 64), to = std::min(pairsEnd, w * 64 + 64);
        bits[w] = from >= to ? 0 : wide ? strongBitsAvx2(v, from, to, lowest) : strongBitsSse2(v, from, to, lowest);
    }
    auto strong = [&](int i) { return (v[i] >= v[i - 1]) & (v[i] > v[i + 1]) & (v[i] >= lowest); };
    setBit(bits, 1, strong(1));
    for (int i = pairsEnd; i + 1 < n; ++i) setBit(bits, i, strong(i));
}

// The median gap between neighbouring marked bins; n when fewer than two
// are marked. scratch holds 2 n ints: the gaps, then a count of each.
int medianGap(const uint64_t *bits, int n, int *scratch)
{
    int *const gaps = scratch;
    int count = 0, widest = 0, previous = -1;
    for (int w = 0; w < (n + 63) / 64; ++w) {
        for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
            const int i = w * 64 + __builtin_ctzll(word);
            const bool after = previous >= 0;
            gaps[count] = i - previous;
            widest = std::max(widest, after ? i - previous : 0);
            count += int(after);
            previous = i;
        }
    }
    if (count == 0) return n;
    int *const histogram = gaps + count;
    std::memset(histogram, 0, sizeof(int) * size_t(widest + 1));
    for (int k = 0; k < count; ++k) ++histogram[gaps[k]];
    int gap = 0;
    for (int seen = 0; seen <= count / 2; ++gap) seen += histogram[gap];
    return gap - 1;
}

// m[i] becomes the maximum of v over [i, i + length) (up to the end),
// length a power of two of at least 2, by doubling.
void runningMaximum(const double *v, double *m, int n, int length)
{
    const bool wide = CpuFeatures::avx2();
    for (int s = 1; s < length; s *= 2) {
        const double *const from = s == 1 ? v : m;
        if (wide) {
            maximaAvx2(from, from + s, m, n - s);
        } else {
            maximaSse2(from, from + s, m, n - s);
        }
        if (s == 1) m[n - 1] = v[n - 1];
    }
}

// Bits of the bins that are the highest within `reach` on either side
// (those of equal height all count), from the running maxima m over
// `length` bins, length a power of two with 2 length > 2 reach + 1 >= length:
// two such spans cover the window.
void markWindowPeaks(const double *v, const double *m, int n, int reach, int length,
                     uint64_t *bits)
{
    std::memset(bits, 0, sizeof(uint64_t) * size_t((n + 63) / 64));
    const int lastStart = reach - length + 1;
    // The bottom edge: windows cut at bin 0, their maximum running up.
    double below = v[0];
    for (int j = 1; j < std::min(reach, n); ++j) below = std::max(below, v[j]);
    for (int i = 0; i < std::min(reach, n); ++i) {
        if (i + reach < n) below = std::max(below, v[i + reach]);
        setBit(bits, i, v[i] >= below);
    }
    // Between the edges, from an even bin, the bits gathered a word at a
    // time.
    const bool wide = CpuFeatures::avx2();
    const int end = std::max(reach, n - reach);
    auto single = [&](int i) { setBit(bits, i, v[i] >= std::max(m[i - reach], m[i + lastStart])); };
    const int pairsFrom = std::min(end, reach + (reach & 1));
    const int pairsEnd = pairsFrom + (end - pairsFrom) / 2 * 2;
    for (int i = reach; i < pairsFrom; ++i) single(i);
    for (int w = pairsFrom / 64; w * 64 < pairsEnd; ++w) {
        const int from = std::max(pairsFrom, w * 64), to = std::min(pairsEnd, w * 64 + 64);
        bits[w] |= wide ? windowBitsAvx2(v, m, from, to, reach, lastStart)
                        : windowBitsSse2(v, m, from, to, reach, lastStart);
    }
    for (int i = pairsEnd; i < end; ++i) single(i);
    // The top edge: windows cut at the last bin, their maximum running down.
    double above = v[n - 1];
    for (int j = n - 2; j > n - 1 - reach && j >= 0; --j) above = std::max(above, v[j]);
    for (int k = n - 1; k >= end; --k) {
        if (k - reach >= 0) above = std::max(above, v[k - reach]);
        setBit(bits, k, v[k] >= above);
    }
}

// v[from .. to) on the line through (at, height) of the given slope.
void fillLine(double *v, int from, int to, double at, double height, double slope)
{
    int j = from;
    if (to - from >= 2) {
        const __m128d h = _mm_set1_pd(height), a = _mm_set1_pd(at), k = _mm_set1_pd(slope);
        const __m128d two = _mm_set1_pd(2.0);
        __m128d x = _mm_set_pd(double(j + 1), double(j));
        for (; j + 2 <= to; j += 2) {
            _mm_storeu_pd(v + j, _mm_add_pd(h, _mm_mul_pd(k, _mm_sub_pd(x, a))));
            x = _mm_add_pd(x, two);
        }
    }
    for (; j < to; ++j) v[j] = height + slope * (double(j) - at);
}

} // namespace

void joinHarmonicPeaks(double *logMagnitude, int bins, double *scratch)
{
    if (bins < 4) return;
    double *const v = logMagnitude;
    const int n = bins;
    const double strongest = highestOf(v, n) - strongPeakNepers;
    const int words = (n + 63) / 64;

    // The partials' spacing: the median gap between neighbouring strong
    // peaks. On a harmonic tone that is the harmonics' spacing, on noise a
    // few bins.
    uint64_t *const strong = reinterpret_cast<uint64_t *>(scratch);
    markStrongPeaks(v, n, strongest, strong);
    const int spacing = medianGap(strong, n, reinterpret_cast<int *>(scratch + words));

    // A noise or leakage peak between two harmonics lies within half a
    // spacing of one of them, a harmonic a spacing from the next: a peak is
    // a bin that is the highest within half a spacing either side.
    const int reach = std::max(1, std::min(spacing / 2, (n - 1) / 2));
    int length = 1;
    while (2 * length <= 2 * reach + 1) length *= 2;
    double *const m = scratch;
    runningMaximum(v, m, n, length);
    uint64_t *const peaks = reinterpret_cast<uint64_t *>(scratch + n);
    markWindowPeaks(v, m, n, reach, length, peaks);

    // Each peak is placed where the parabola through its bin and their
    // neighbours (in log) has its top: a partial between two bins loses up
    // to 1.4 dB in the window's main lobe (0.3 dB at most at the top of the
    // parabola), which would otherwise come out as a ripple of the envelope
    // from one harmonic to the next. A bin takes the line of the two peaks
    // it lies between, so that the peak's own bin, on the far side of its
    // top, is not on the line to the next peak drawn back past the top (the
    // last harmonic, where the envelope falls to the floor, came out 0.4 dB
    // high). Below the lowest strong peak there is no harmonic to draw the
    // envelope through, only the floor: a fundamental shifted down would
    // take the floor's level. In place: a line is written only up to the
    // peak it ends at, whose neighbours have been read, and two peaks are
    // never neighbours but on a plateau, where the lines are level.
    double previousAt = -1.0, previousHeight = 0.0, previousSlope = 0.0;
    int filled = 0;
    for (int w = 0; w < words; ++w) {
        for (uint64_t word = peaks[w]; word != 0; word &= word - 1) {
            const int i = w * 64 + __builtin_ctzll(word);
            if (previousAt < 0.0 && v[i] < strongest) continue;
            double at = double(i), height = v[i];
            if (i > 0 && i + 1 < n) {
                const double a = v[i - 1], b = v[i], c = v[i + 1];
                const double curve = a - 2.0 * b + c;
                if (curve < 0.0) {
                    const double offset = 0.5 * (a - c) / curve;
                    at += offset;
                    height = b - 0.25 * (a - c) * offset;
                }
            }
            double slope = 0.0;
            if (previousAt < 0.0) {
                for (int j = 0; j < i; ++j) v[j] = height;
            } else {
                // Two peaks side by side are the two bins of a plateau,
                // whose parabolas meet at its middle: level between them.
                const double run = at - previousAt;
                slope = run > 0.0 ? (height - previousHeight) / run : 0.0;
                const double before = double(filled) < previousAt ? previousSlope : slope;
                v[filled] = previousHeight + before * (double(filled) - previousAt);
                fillLine(v, filled + 1, i, previousAt, previousHeight, slope);
            }
            filled = i;
            previousAt = at;
            previousHeight = height;
            previousSlope = slope;
        }
    }
    v[filled] = previousHeight + (double(filled) < previousAt ? previousSlope * (double(filled) - previousAt) : 0.0);
    for (int j = filled + 1; j < n; ++j) v[j] = previousHeight;
}

} // namespace Vortel
