#pragma once

// The offline study's magnitude spectra, many chunks at a time on several
// threads. A chunk's spectrum depends on its window of input alone, so any
// thread may make it; the onset curves that follow keep state from chunk to
// chunk and stay on the caller's thread, taking the spectra in order. Each
// thread has its own FFT and work areas, made like the study's own, so the
// spectra are the ones the study would make itself.

#include "MalleoStretcherImpl.h"

#include "system/Condition.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Vortel {

class MalleoStretcher::Impl::StudySpectra {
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
    // out. Returns when all are made.
    void compute(const float *input, size_t count, float *out);

private:
    class Helper;
    struct Area;

    StudySpectra(const Impl &impl, unsigned int threads);
    // Makes chunks of the current round until none is left.
    void work(Area &area);
    void chunk(Area &area, size_t k);

    const Impl &m_impl;
    const size_t m_bins;
    const size_t m_roundChunks;
    std::vector<std::unique_ptr<Area>> m_areas; // [0] is the caller's
    std::vector<std::unique_ptr<Helper>> m_helpers;

    // The round in hand, written by the caller before it is announced.
    const float *m_input = nullptr;
    float *m_out = nullptr;
    size_t m_count = 0;
    std::atomic<size_t> m_next { 0 };

    Condition m_start;     // guards m_round and m_stopping
    unsigned long m_round = 0;
    bool m_stopping = false;
    Condition m_done;      // guards m_busy
    unsigned int m_busy = 0;
};

} // namespace Vortel
