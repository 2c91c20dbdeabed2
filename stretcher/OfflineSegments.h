#pragma once

// An offline render cut in time into stretches that run side by side, each
// on a stretcher of its own, and joined into exactly what one stretcher
// gives. The cuts lie at chunks where the plan resets every phase: from such
// a chunk on, nothing of the chunks before reaches the phase vocoder, and
// their overlap-add tail ends at most one synthesis window after the chunk's
// output position. From there on the accumulator of a stretcher that starts
// at the cut holds the same sums, added in the same order, as the one that
// came through; so each stretch is taken from there, and the stretch before
// runs on a few chunks past the cut to fill the gap.
//
// The stretches start with the first block of input (the caller hands it
// over in blocks, as to any offline stretcher, and it is kept here), each
// waiting where its input has not come yet; once the whole input is in, the
// joined output is served stretch by stretch while the later ones still run.

#include "MalleoStretcherImpl.h"

#include "system/Condition.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Vortel {

class MalleoStretcher::Impl::OfflineSegments {
public:
    // Null where a cut would not give exactly what one stretcher gives
    // (pitch shifted through the resampler, resets that keep the middle
    // band's phases), where the plan has no reset to cut at, or where the
    // input is too short for more than one stretch. Called on the caller's
    // thread at the first process() after the study, with the plan made.
    static std::unique_ptr<OfflineSegments> plan(Impl &master);

    ~OfflineSegments(); // stops and joins the stretches still running
    OfflineSegments(const OfflineSegments &) = delete;
    OfflineSegments &operator=(const OfflineSegments &) = delete;

    // The caller's input, as process() takes it; the stretches start with
    // the first block. Input of another length than was studied makes the
    // render one stretch, started again once it is all in.
    void take(const float *const *input, unsigned int frames, bool final);
    // As the stretcher's own: frames ready now, -1 once everything has been
    // retrieved. Waits a little for the stretch in hand when it has nothing.
    int available();
    unsigned int retrieve(float *const *output, unsigned int frames);

    size_t stretchCount() const { return m_pieces.size(); }

private:
    class Worker;
    struct Piece;

    OfflineSegments(Impl &master, std::vector<size_t> cuts, unsigned int join);
    // Sets the stretches out for an input of `total` frames and starts them.
    void start(size_t total);
    // Stops and forgets the stretches started so far.
    void stopStretches();
    // On a worker: until input reaches `frames`, all of it is in, or the
    // render is given up.
    void waitForInput(size_t frames);
    Options stretchOptions() const;
    // A stretcher for the piece, set up to start at its first chunk. Its
    // worker calls it: the master is not changed while the stretches run.
    Impl *makeStretcher(const Piece &piece) const;

    Impl &m_master;
    // What every stretcher is made with, taken from the master at the start.
    struct Recipe {
        unsigned int sampleRate = 0;
        Options options = 0;
        double timeRatio = 1.0, pitchScale = 1.0;
        unsigned int maxProcessSize = 0;
        int debugLevel = 0;
        float cutoffs[3] = {};
        std::vector<int> increments;
        std::vector<int> attackGaps;
    };
    Recipe m_recipe;
    const unsigned int m_channels;
    // The first chunk of every stretch; the first is 0.
    std::vector<size_t> m_cuts;
    // Output frames of a stretch's own before its exact part begins.
    const unsigned int m_join;
    // Written by the caller only up to its capacity while stretches run, so
    // they may read what m_taken counts.
    std::vector<std::vector<float>> m_input;
    std::atomic<size_t> m_taken;
    std::atomic<bool> m_allTaken;
    // The least input a waiting worker needs; SIZE_MAX with none waiting.
    std::atomic<size_t> m_soonestNeed;
    Condition m_arrived;
    unsigned int m_planned; // output frames of the whole render, as one stretcher trims them
    std::vector<std::unique_ptr<Piece>> m_pieces;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<size_t> m_nextPiece;
    std::atomic<bool> m_abandoning;
    size_t m_serving;
    bool m_started;
    // Signalled by a worker that has finished its stretch.
    Condition m_finished;
};

} // namespace Vortel
