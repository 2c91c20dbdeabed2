#pragma once

#include <cstddef>
#include <map>
#include <vector>

namespace Vortel {

// Decides how many output samples each analysis chunk of the phase vocoder
// advances (its output increment), so that the output has the requested
// duration while the stretching is spent on steady sound and kept away from
// transients. A negative increment means: that magnitude, with the phases
// reset at this chunk. Offline, calculate() plans the whole input from its
// curves; in real time, calculateSingle() answers one chunk at a time.
// Used by one thread at a time (the stretcher's); calculateSingle runs on the
// audio thread.
class StretchCalculator {
public:
    // A place where a region of the plan may end: hard for a transient (the
    // phases are reset there), soft otherwise.
    struct Peak {
        size_t chunk;
        bool hard;
    };

    // Throws std::invalid_argument for a sample rate or an input increment of
    // 0: every rule below divides by them.
    StretchCalculator(size_t sampleRate, size_t inputIncrement, bool useHardPeaks);
    virtual ~StretchCalculator();

    StretchCalculator(const StretchCalculator &) = delete;
    StretchCalculator &operator=(const StretchCalculator &) = delete;

    void setDebugLevel(int level) { m_debugLevel = level; }
    void setUseHardPeaks(bool use) { m_useHardPeaks = use; }

    // Input sample positions that must land on the given output positions.
    // A map without an entry for input 0 gets 0 -> 0; an empty map clears.
    void setKeyFrameMap(const std::map<size_t, size_t> &mapping);

    // Offline plan: one increment per chunk of the phase-reset curve. The
    // ratio is output duration over input duration. The stretch curve is
    // expected to be as long as the phase-reset curve (missing values count
    // as 0). Non-finite curve values count as 0, here and in calculateSingle.
    std::vector<int> calculate(double ratio, size_t inputDuration,
                               const std::vector<float> &phaseResetDf,
                               const std::vector<float> &stretchDf);

    // Real time: the increment of one chunk with curve value df; an increment
    // of 0 means the one given at construction. A chunk whose onset the
    // caller has not confirmed is never a transient, but counts as the
    // previous value for the next chunk all the same.
    // Audio thread: no allocation, no blocking (prints only when debugging).
    int calculateSingle(double ratio, float df, size_t increment = 0,
                        bool onsetConfirmed = true);

    // Real time: the analysis window, in input samples (0, the default,
    // plans no transient placement). Above a ratio of 1 the chunks whose
    // windows still hold a transient then keep their input length; below
    // it the output runs ahead of the ideal by where in its window an onset
    // is first seen, so that the transient can land on time.
    void setRealtimeWindow(size_t windowSize) { m_window = windowSize; }

    // Real time, right after calculateSingle reported a transient: the
    // output samples to write before that chunk's frame so that an onset
    // `offset` input samples after the chunk's centre lands at ratio times
    // its input time. Counted as output produced. Never negative: output
    // already written cannot be taken back.
    // Audio thread: no allocation, no blocking.
    int placeTransient(double ratio, double offset);
    // Real time: forgets the drift, the pull, the previous chunk and the
    // transient in progress, as a new calculator has none (key frames and
    // the last plan stay).
    void resetRealtime();

    // Real time: the chunks after the last transient need not keep their
    // input length after all.
    void endTransientHold() { m_transientHold = 0; }

    // The peaks found by the last calculate(), in ascending chunk order.
    std::vector<Peak> getLastCalculatedPeaks() const { return m_peaks; }

    // The named steps of calculate(), public so that they can be checked on
    // their own.
    std::vector<Peak> findPeakList(const std::vector<float> &rawDf);
    static std::vector<float> meanSmoothCurve(const std::vector<float> &df);
    std::vector<int> distributeRegion(const std::vector<float> &regionDf, int duration,
                                      float ratio, bool phaseReset);

private:
    struct Displacement {
        float maxDf;
        double total;
        double largest;
    };
    static Displacement measureDisplacement(const std::vector<float> &df, float adjustment);
    void alignPeakChunks(long long outputDuration, long long chunkCount,
                         std::vector<Peak> &peaks, std::vector<long long> &targets) const;
    long long hardPeakAmnesty() const;
    // Where the real-time divergence is steered to for this ratio and
    // increment (see setRealtimeWindow).
    double divergenceTarget(double ratio, double increment) const;

    size_t m_sampleRate;
    size_t m_increment;
    float m_prevDf;
    double m_divergence;
    float m_recovery;
    float m_prevRatio;
    int m_transientAmnesty;
    size_t m_window;
    // Chunks after a transient still to keep their input length.
    int m_transientHold;
    // The divergence before the last transient chunk's own increment.
    double m_divergenceBeforeTransient;
    int m_debugLevel;
    bool m_useHardPeaks;
    std::map<size_t, size_t> m_keyFrameMap;
    std::vector<Peak> m_peaks;
};

} // namespace Vortel
