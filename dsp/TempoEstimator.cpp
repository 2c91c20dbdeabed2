#include "dsp/TempoEstimator.h"

#include "platform/VectorOps.h"
#include "system/Allocators.h"
#include "system/Profiler.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>

namespace Vortel {

namespace {

struct AlignedDeleter {
    void operator()(float *p) const { freeAligned(p); }
};
using AlignedFloats = std::unique_ptr<float[], AlignedDeleter>;

AlignedFloats alignedFloats(int n)
{
    return AlignedFloats(allocateAligned<float>(n));
}

const int maxCandidates = 10;

} // namespace

TempoEstimator::TempoEstimator(int sampleRate, int blockSize, int stepSize) :
    m_sampleRate(sampleRate),
    m_blockSize(blockSize),
    m_stepSize(stepSize),
    m_minTempo(50.f),
    m_maxTempo(190.f)
{
}

void
TempoEstimator::process(const float *curve, int n)
{
    ProfilePoint profiler("TempoEstimator::process");

    m_candidates.clear();

    // Below 3 values there is no lag to score, and the work arrays would be
    // empty, which the allocator refuses.
    if (n < 3 || m_stepSize <= 0) return;

    const int m = n / 2;
    const float rate = float(m_sampleRate);
    const float step = float(m_stepSize);

    // The tempo whose beat period is k curve values, in single precision.
    auto bpm = [rate, step](int k) -> float {
        return 60.f / (float(k) * step) * rate;
    };

    AlignedFloats acf = alignedFloats(m);
    AlignedFloats filtered = alignedFloats(m);
    AlignedFloats tempi = alignedFloats(m);
    float *const A = acf.get();
    float *const F = filtered.get();
    float *const T = tempi.get();

    Vector::zero(A, m);
    Vector::zero(F, m);

    // Lag 0 has no tempo; it is never read as one.
    T[0] = 0.f;
    for (int k = 1; k < m; ++k) T[k] = bpm(k);

    // Unbiased, each lag summed sequentially in single precision.
    Vector::autoCorrelation(curve, n, A, m);

    static const float multiples[] = { 0.5f, 2.f, 4.f, 8.f };

    for (int i = 1; i + 1 < m; ++i) {

        F[i] = A[i];
        int count = 1;

        for (float f : multiples) {

            // Product in single precision, rounding offset in double.
            const int k = int(double(float(i) * f) + 0.5);
            if (k < 0 || k >= m) continue;

            // The largest of the neighbours (the first of equal values wins)
            // and the smallest, over the lags that exist.
            int a = -1;
            float largest = 0.f, smallest = 0.f;
            for (int j = std::max(k - 1, 0); j <= k + 1 && j < m; ++j) {
                if (a < 0) {
                    a = j;
                    largest = smallest = A[j];
                    continue;
                }
                if (A[j] > largest) {
                    largest = A[j];
                    a = j;
                }
                if (A[j] < smallest) smallest = A[j];
            }

            F[i] += 0.2f * A[a];

            const bool peak = (a == 0 || A[a] > A[a - 1]) &&
                              (a == m - 1 || A[a] > A[a + 1]);
            if (peak && double(largest) > 1.05 * double(smallest)) {
                // Lag 0 would be an infinite tempo; it cannot confirm one.
                if (a > 0) {
                    T[i] += f * bpm(a);
                    ++count;
                }
            }
        }

        T[i] = T[i] * (1.f / float(count));

        const float w = std::pow(std::fabs(130.f - bpm(i)) * 0.011111111f, 2.4f);
        F[i] = std::max(1.f - w, 0.f) * F[i];
    }

    // Beat periods, in curve values, of the fastest and slowest tempo searched.
    // Clamped before the conversion so that an extreme rate cannot overflow it.
    auto lagFor = [rate, step, m](float tempo) -> int {
        const float lag = 60.f / tempo * rate * (1.f / step);
        if (!(lag >= 0.f)) return 0;
        if (lag >= float(m)) return m;
        return int(lag);
    };
    const int lowestLag = lagFor(m_maxTempo);
    const int highestLag = lagFor(m_minTempo);

    std::map<float, int> peaks;
    for (int i = std::max(lowestLag, 1); i <= highestLag && i + 1 < m; ++i) {
        if (F[i] > F[i - 1] && F[i] > F[i + 1]) {
            peaks[F[i]] = i; // an equal later score replaces the earlier lag
        }
    }

    for (auto it = peaks.rbegin(); it != peaks.rend(); ++it) {
        const int lag = it->second;
        m_candidates.push_back(T[lag] > 0.f ? T[lag] : bpm(lag));
        if (int(m_candidates.size()) >= maxCandidates) break;
    }
}

std::vector<float>
TempoEstimator::candidates() const
{
    std::cerr << "TempoEstimator: candidates in order of confidence are:" << std::endl;
    for (float c : m_candidates) {
        std::cerr << c << std::endl;
    }
    return m_candidates;
}

} // namespace Vortel
