#include "dsp/PercussiveAudioCurve.h"

#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Vortel {

namespace {

// A rise of 3 dB in magnitude, in single precision (about 1.4125376);
// function-local statics give the thread-safe one-time initialisation.
float magnitudeRise()
{
    static const float threshold = std::pow(10.f, 0.15f);
    return threshold;
}

// The same rise in power (10^0.3).
float powerRise()
{
    static const float threshold = std::pow(10.f, 0.3f);
    return threshold;
}

const float zeroThreshold = 1e-8f;

// Bins more than 120 dB below the chunk's loudest are not counted at all,
// and a bin that was that far below in the previous chunk cannot rise from
// there: a pure synthetic tone's spectrum has, far from its partials, only
// the rounding pattern of its float samples and the tails of its partials'
// window leakage, which come and go from chunk to chunk and would otherwise
// read as rises everywhere. Real noise floors lie well above this.
const float magnitudeFloorFactor = 1e-6f;
const double powerFloorFactor = 1e-12;

// A bin with a level of its own in the previous chunk rises only when it now
// lies within 80 dB of the chunk's loudest. Further down, a steady tone's
// spectrum holds the tails of its partials' window leakage; with two or more
// partials those tails beat against each other, by more than 3 dB in many
// bins (most in the short window: at a hop of 256 frames, 440 Hz and 880 Hz
// turn about half a cycle against each other from one chunk to the next),
// and a steady chord would read as a run of onsets. Such bins still count towards the
// total, so a chunk with few loud bins does not read as all rises either.
const float magnitudeRiseFactor = 1e-4f;
const double powerRiseFactor = 1e-8;

// The largest of values[1 .. last], NaNs left out.
float loudestBin(const float *values, int last)
{
    float loudest = 0.f;
    int k = 1;
#ifdef __SSE2__
    __m128 acc = _mm_setzero_ps();
    for (; k + 4 <= last + 1; k += 4) {
        // With a NaN in the first operand the second is returned.
        acc = _mm_max_ps(_mm_loadu_ps(values + k), acc);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, acc);
    for (float v : lanes) loudest = v > loudest ? v : loudest;
#endif
    for (; k <= last; ++k) loudest = values[k] > loudest ? values[k] : loudest;
    return loudest;
}

double loudestBin(const double *values, int last)
{
    double loudest = 0.0;
    int k = 1;
#ifdef __SSE2__
    __m128d acc = _mm_setzero_pd();
    for (; k + 2 <= last + 1; k += 2) acc = _mm_max_pd(_mm_loadu_pd(values + k), acc);
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, acc);
    loudest = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
#endif
    for (; k <= last; ++k) loudest = values[k] > loudest ? values[k] : loudest;
    return loudest;
}

int historySize(int fftSize)
{
    return fftSize / 2 + 1;
}

} // namespace

PercussiveAudioCurve::PercussiveAudioCurve(Parameters parameters) :
    AudioCurveCalculator(parameters),
    m_prevMag(allocateAligned<double>(historySize(m_fftSize))),
    m_prevMagCapacity(historySize(m_fftSize)),
    m_prevFloor(0.0)
{
    Vector::zero(m_prevMag, historySize(m_fftSize));
}

PercussiveAudioCurve::~PercussiveAudioCurve()
{
    freeAligned(m_prevMag);
}

void PercussiveAudioCurve::setFftSize(int newSize)
{
    // The real-time stretcher changes the size from the audio thread as the
    // ratio or pitch moves: reuse a history that is long enough.
    if (historySize(newSize) > m_prevMagCapacity) {
        double *history = allocateAligned<double>(historySize(newSize));
        freeAligned(m_prevMag);
        m_prevMag = history;
        m_prevMagCapacity = historySize(newSize);
    }
    Vector::zero(m_prevMag, historySize(newSize));
    m_prevFloor = 0.0;
    AudioCurveCalculator::setFftSize(newSize);
}

void PercussiveAudioCurve::reset()
{
    Vector::zero(m_prevMag, historySize(m_fftSize));
    m_prevFloor = 0.0;
}

namespace {

// The previous chunk's magnitudes as the rise test reads them: from the
// history (double) or from its single-precision spectrum, which widens to
// the same doubles.
#ifdef __SSE2__
inline __m128d loadPair(const double *values) { return _mm_loadu_pd(values); }
inline __m128d loadPair(const float *values)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values))));
}
#endif

// The share of rising bins of `mag` after `previous`, whose cut was
// `previousFloor`.
template <typename Previous>
float risingShare(const float *mag, const Previous *previous, double previousFloor, int lastBin, float floor,
                  float riseFloor)
{
    const float threshold = magnitudeRise();
    int rising = 0, nonZero = 0;
    int k = 1;
#ifdef __SSE2__
    // Two bins at a time, both ways computed and the right one selected: the
    // choice depends on the signal, and as a branch it mispredicts. The
    // quotient of a quiet bin may be infinite or NaN; it is never selected.
    const __m128d zeroD = _mm_set1_pd(double(zeroThreshold));
    const __m128 zeroF = _mm_set1_ps(zeroThreshold);
    const __m128 floorF = _mm_set1_ps(floor);
    const __m128 riseFloorF = _mm_set1_ps(riseFloor);
    const __m128 rise = _mm_set1_ps(threshold);
    const __m128d previousFloorD = _mm_set1_pd(previousFloor);
    for (; k + 1 <= lastBin; k += 2) {
        const __m128d before = loadPair(previous + k);
        const __m128 current = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(mag + k)));
        const __m128 quotient = _mm_cvtpd_ps(_mm_div_pd(_mm_cvtps_pd(current), before));
        const int byRatio = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(quotient, rise),
                                                       _mm_cmpge_ps(current, riseFloorF))) & 3;
        const int audible = _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(current, zeroF),
                                                       _mm_cmpge_ps(current, floorF))) & 3;
        const int hadLevel = _mm_movemask_pd(_mm_cmpgt_pd(before, zeroD));
        const int wasCounted = _mm_movemask_pd(_mm_cmpge_pd(before, previousFloorD));
        const int rises = audible & ((byRatio & wasCounted) | ~hadLevel);
        // Two-bit counts; without POPCNT the builtin is a library call.
        rising += (rises & 1) + (rises >> 1);
        nonZero += (audible & 1) + (audible >> 1);
    }
#endif
    for (; k <= lastBin; ++k) {
        if (!(mag[k] > zeroThreshold && mag[k] >= floor)) continue;
        const double before = double(previous[k]);
        if (before <= double(zeroThreshold) ||
            (before >= previousFloor && mag[k] >= riseFloor && float(double(mag[k]) / before) >= threshold)) {
            ++rising;
        }
        ++nonZero;
    }
    if (nonZero == 0) return 0.f;
    return float(rising) / float(nonZero);
}

} // namespace

float PercussiveAudioCurve::curveValueFloat(const float *mag, int)
{
    const float loudest = loudestBin(mag, m_lastBin);
    const float floor = loudest * magnitudeFloorFactor;
    const float value = risingShare(mag, m_prevMag, m_prevFloor, m_lastBin, floor, loudest * magnitudeRiseFactor);
    Vector::convert(mag, m_prevMag, m_lastBin + 1);
    m_prevFloor = double(floor);
    return value;
}

float PercussiveAudioCurve::valueAfter(const float *previous, const float *mag) const
{
    const double previousFloor = double(loudestBin(previous, m_lastBin) * magnitudeFloorFactor);
    const float loudest = loudestBin(mag, m_lastBin);
    return risingShare(mag, previous, previousFloor, m_lastBin, loudest * magnitudeFloorFactor,
                       loudest * magnitudeRiseFactor);
}

void PercussiveAudioCurve::remember(const float *mag)
{
    Vector::convert(mag, m_prevMag, m_lastBin + 1);
    m_prevFloor = double(loudestBin(mag, m_lastBin) * magnitudeFloorFactor);
}

double PercussiveAudioCurve::curveValueDouble(const double *mag, int)
{
    const double threshold = magnitudeRise();
    const double zero = zeroThreshold;
    const double loudest = loudestBin(mag, m_lastBin);
    const double floor = loudest * double(magnitudeFloorFactor);
    const double riseFloor = loudest * double(magnitudeRiseFactor);
    int rising = 0, nonZero = 0;
    for (int k = 1; k <= m_lastBin; ++k) {
        if (!(mag[k] > zero && mag[k] >= floor)) continue;
        const double previous = m_prevMag[k];
        if (previous <= zero ||
            (previous >= m_prevFloor && mag[k] >= riseFloor && mag[k] * (1.0 / previous) >= threshold)) {
            ++rising;
        }
        ++nonZero;
    }
    Vector::copy(mag, m_prevMag, m_lastBin + 1);
    m_prevFloor = floor;
    if (nonZero == 0) return 0.0;
    return double(rising) / double(nonZero);
}

double PercussiveAudioCurve::curveValueFromParts(const double *re, const double *im, int)
{
    const double threshold = powerRise();
    const double zero = zeroThreshold;
    double loudest = 0.0;
    for (int k = 1; k <= m_lastBin; ++k) {
        const double power = re[k] * re[k] + im[k] * im[k];
        loudest = power > loudest ? power : loudest;
    }
    const double floor = loudest * powerFloorFactor;
    const double riseFloor = loudest * powerRiseFactor;
    int rising = 0, nonZero = 0;
    for (int k = 1; k <= m_lastBin; ++k) {
        const double power = re[k] * re[k] + im[k] * im[k];
        if (power >= floor) {
            if (m_prevMag[k] >= m_prevFloor && (m_prevMag[k] <= zero || power >= riseFloor) &&
                power / m_prevMag[k] >= threshold) {
                ++rising;
            }
            if (power > zero) ++nonZero;
        }
        m_prevMag[k] = power;
    }
    m_prevFloor = floor;
    if (nonZero == 0) return 0.0;
    return double(rising) / double(nonZero);
}

} // namespace Vortel
