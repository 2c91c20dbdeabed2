#pragma once

// The offline study's magnitude spectra, many chunks at a time on several
// threads. A chunk's spectrum depends on its window of input alone, so any
// thread may make it. The onset curves' costly parts depend on a chunk's
// spectrum and the one before it alone, so once a round's spectra are made
// the threads value its chunks too; what the curves keep from chunk to
// chunk beyond that (moving medians, runs of rises) stays on the caller's
// thread, which takes the values in order. Each thread has its own FFT and
// work areas, made like the study's own, so the spectra and values are the
// ones the study would make itself.

#include "MalleoStretcherImpl.h"

#include "dsp/CompoundAudioCurve.h"
#include "dsp/SpectralDifferenceAudioCurve.h"

#include "system/Condition.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Vortel {

class MalleoStretcher::Impl::StudySpectra {
    class Helper;
    struct Area;

public:
    // Null where one thread is all there is. Made at the study's first
    // call, after set-up; `threads` counts the caller's thread.
    static std::unique_ptr<StudySpectra> create(const Impl &impl);
    ~StudySpectra(); // stops and joins the helpers
    StudySpectra(const StudySpectra &) = delete;
    StudySpectra &operator=(const StudySpectra &) = delete;

    // Chunks a round should have to be worth sharing out.
    size_t roundChunks() const { return m_roundChunks; }
    size_t bins() const { return m_bins; }

    // The spectra of `count` chunks whose whole windows start at input,
    // input + increment, ...: `bins()` magnitudes each, one after another in
    // out; and for chunks 1 .. count - 1 the member values of the study's
    // phase-reset curve and its spectral difference, each after the chunk
    // before. Returns when all are made.
    void compute(const float *input, size_t count, float *out);

    // Chunk k's values from the last compute(), 0 < k < count: what
    // percussiveCurve().valueAfter, highFrequencyCurve().valueOf and the
    // spectral difference's valueAfter give (the first two only where the
    // detector type looks at them).
    float percussive(size_t k) const { return m_percussive[k]; }
    float highFrequency(size_t k) const { return m_highFrequency[k]; }
    // Whether the study's stretch curve is a spectral difference, and so
    // valued here; any other is the caller's to ask.
    bool differenceMade() const { return m_difference != nullptr; }
    float difference(size_t k) const { return m_differences[k]; }
    // After the caller has taken the values of a round of two or more
    // chunks: the curves' histories take its last spectrum, as though the
    // caller had valued every chunk itself.
    void rememberLast(CompoundAudioCurve &phaseReset, const float *magnitudes) const;

private:
    StudySpectra(const Impl &impl, unsigned int threads);
    // Makes chunks of round `round` until none is left, then values them.
    void work(Area &area, unsigned long round);
    void chunk(Area &area, size_t k);
    void value(size_t k);
    // Until another thread has made chunk k's spectrum in this round.
    void waitForSpectrum(size_t k, unsigned long round) const;

    const Impl &m_impl;
    const size_t m_bins;
    const size_t m_roundChunks;
    const CompoundAudioCurve &m_phaseReset;
    SpectralDifferenceAudioCurve *const m_difference;
    std::vector<float> m_percussive;
    std::vector<float> m_highFrequency;
    std::vector<float> m_differences;
    // Per chunk of the round: the round whose spectrum it holds.
    std::unique_ptr<std::atomic<unsigned long>[]> m_made;
    std::atomic<size_t> m_nextValue { 1 };
    std::vector<std::unique_ptr<Area>> m_areas; // [0] is the caller's
    std::vector<std::unique_ptr<Helper>> m_helpers;

    // The round in hand, written by the caller before it is announced.
    const float *m_input = nullptr;
    float *m_out = nullptr;
    size_t m_count = 0;
    std::atomic<size_t> m_next { 0 };

    // A helper joins a round only while it is open: on a busy machine a
    // helper may wake long after the others have made the whole round, and
    // the caller then waits only for those that joined.
    Condition m_start;     // guards m_round, m_open, m_joined and m_stopping
    unsigned long m_round = 0;
    bool m_open = false;
    unsigned int m_joined = 0;
    bool m_stopping = false;
    Condition m_done;      // guards m_left
    unsigned int m_left = 0; // helpers that have left the round they joined
};

} // namespace Vortel
