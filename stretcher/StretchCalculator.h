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

    // Real time: the analysis window and the FFT frame, in input samples
    // (a window of 0, the default, plans no transient placement). The
    // chunks after a transient then keep their input length until its onset
    // reaches their windows' centre (see transientHoldChunks); below a ratio
    // of 1 the output runs ahead of the ideal by where in its window an
    // onset is first seen, so that the transient can land on time.
    void setRealtimeWindow(size_t windowSize, size_t fftSize)
    {
        m_window = windowSize;
        m_fftSize = fftSize;
    }

    // The chunks after a transient's first chunk that keep their input
    // length, for an analysis window, FFT frame and input increment: until
    // the onset reaches the windows' centre. Held so long, the attack comes
    // out as it went in and no frame spreads the hit ahead of its onset;
    // the frames after them are stretched as usual and carry the decay,
    // once they no longer see the attack (attackToTakeOut). A window folded
    // into a shorter FFT frame holds the onset throughout above a ratio
    // of 2: its frames cannot be kept from wrapping the attack round.
    static size_t transientHoldChunks(double ratio, size_t windowSize, size_t fftSize,
                                      size_t increment);

    // Where a chunk's analysis window holds the onset of the transient
    // before it, for a chunk whose frame could not put the onset inside
    // itself any more: an onset `onsetAt` input samples from the window's
    // centre that ought to come out `onsetOut` samples from the frame's
    // centre. A frame advanced further than its input moves the onset that
    // way, and past the frame's start its FFT wraps the attack round to a
    // copy one frame length later. Such a chunk is analysed without the
    // attack (see MalleoStretcher's takeOutAttack), so that it carries only
    // the decay. True while any of the attack (attackLead before the onset,
    // at most longestAttack after it) is in the window, with the onset's
    // index in the window, which may lie outside it.
    static bool attackToTakeOut(long long onsetAt, long long onsetOut, size_t windowSize,
                                size_t fftSize, size_t attackLead, size_t longestAttack,
                                int &onsetIndex);
    // Input samples of an attack before its onset (where a resampler's
    // ringing starts), and the length of the fades round what is taken out.
    size_t attackLead() const { return m_attackLead; }
    // The most input after an onset that counts as its attack.
    size_t longestAttack() const { return m_longestAttack; }

    // Real time, before the next chunk is analysed: attackToTakeOut for it.
    // Audio thread: no allocation, no blocking.
    bool realtimeAttackToTakeOut(int &onsetIndex) const;

    // Real time, right after calculateSingle reported a transient: the
    // output samples to write before that chunk's frame so that an onset
    // `offset` input samples after the chunk's centre lands at ratio times
    // its input time. Counted as output produced. Never negative: output
    // already written cannot be taken back. From here on the onset is
    // followed through the chunks that still see it (realtimeAttackToTakeOut).
    // Audio thread: no allocation, no blocking.
    int placeTransient(double ratio, double offset);
    // Real time: forgets the drift, the pull, the previous chunk and the
    // transient in progress, as a new calculator has none (key frames and
    // the last plan stay).
    void resetRealtime();

    // Real time: the chunks after the last transient need not keep their
    // input length after all, and have no attack to leave out.
    void endTransientHold()
    {
        m_transientHold = 0;
        m_followingOnset = false;
    }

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
    // Real time: the onset followed on by one more chunk of `input`
    // samples, whose frame the output moves on from by `output`.
    void followOnset(long long input, long long output);

    size_t m_sampleRate;
    size_t m_increment;
    float m_prevDf;
    double m_divergence;
    float m_recovery;
    float m_prevRatio;
    int m_transientAmnesty;
    size_t m_window;
    size_t m_fftSize;
    // Chunks after a transient still to keep their input length.
    int m_transientHold;
    // The last transient chunk's input increment and output length, and its
    // onset as the next chunk sees it: from its window's centre, and where
    // it ought to be from its frame's centre.
    long long m_transientInput;
    long long m_transientOwn;
    bool m_followingOnset;
    long long m_onsetAt;
    long long m_onsetOut;
    size_t m_attackLead;
    size_t m_longestAttack;
    // The divergence before the last transient chunk's own increment.
    double m_divergenceBeforeTransient;
    int m_debugLevel;
    bool m_useHardPeaks;
    std::map<size_t, size_t> m_keyFrameMap;
    std::vector<Peak> m_peaks;
};

} // namespace Vortel
