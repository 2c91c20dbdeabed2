#pragma once

#include <vector>

// Estimates tempo candidates, in beats per minute, from a finished
// onset-strength curve (one value per hop of `stepSize` samples): an unbiased
// autocorrelation, a comb filter over multiples of each lag, a weighting that
// favours tempi near 130 bpm, and peak picking between 50 and 190 bpm.
// Used by FixedTempoEstimator on the caller's thread; holds no lock.
namespace Vortel {

class TempoEstimator
{
public:
    // The block size is kept for reference; only the rate and hop matter.
    TempoEstimator(int sampleRate, int blockSize, int stepSize);

    // Computes the candidates from the first n curve values, replacing any
    // earlier ones. A curve of fewer than 3 values has no candidates.
    void process(const float *curve, int n);

    // Prints the candidates to standard error and returns them, best first
    // (at most 10).
    std::vector<float> candidates() const;

private:
    int m_sampleRate;
    int m_blockSize;
    int m_stepSize;
    std::vector<float> m_candidates;
    float m_minTempo;
    float m_maxTempo;
};

} // namespace Vortel
