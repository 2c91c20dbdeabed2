#include "OfflineSegments.h"
#include "ChannelState.h"

#include "system/Thread.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <iostream>
#include <memory>
#include <new>
#include <utility>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Vortel {

namespace {

// The fewest chunks a stretch is given (about six seconds at the usual
// increment): below that a stretcher's set-up and the chunks run twice at
// each cut weigh against the gain.
const size_t minimumStretchChunks = 1000;

// Stretches per thread: the earlier ones finish first, so the joined output
// goes out while the later ones still render, and a thread slowed by other
// work on the machine holds up less of the whole.
const size_t stretchesPerThread = 4;

// No cut this near either end: the chunks before it must reach the cut and
// the join beyond it, and the first chunks of a render have resets of their
// own that a stretch started there would not repeat.
const size_t endMargin = 64;

const size_t mostStretches = 64;

// Where the level of noise is balanced, each chunk keeps a share of the
// balance's sums from the chunks before (see MalleoStretcherLevel.cpp), and
// a stretch that starts at a cut has none of them. What is left of that
// difference shrinks by the kept share at every chunk and is below the last
// bit of a double long before this many: so far past the cut the stretch is
// joined.
const size_t levelSettleChunks = 96;

// The stretches keep the whole input and their output in memory: about
// twice the decoded audio again (at ratio 1). Above this many samples of
// input (25 minutes of stereo at 44.1 kHz) the render is left to the
// channel workers, which keep only a few blocks.
const size_t mostSamplesKept = size_t(1) << 27;

unsigned int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return 1;
}

// Reserves room for `frames` in a buffer of a whole render and asks for it in
// huge pages: filled page by page it would otherwise take a page fault every
// 4 KiB, which on a virtual machine costs more than the copying itself.
template <typename Buffer>
void reserveLarge(Buffer &buffer, size_t frames)
{
    buffer.reserve(frames);
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t begin = (uintptr_t(buffer.data()) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (uintptr_t(buffer.data() + buffer.capacity())) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
#endif
}

// An allocator for a stretch's output. Its resize() leaves new samples as
// they are: the output grows by what the stretcher is about to write there,
// and zeroing it first cost more than the copy (the whole output once more,
// on memory still to be faulted in). And a buffer of a huge page or more
// lies on huge pages and fills whole ones: a stretch's output is about 2 MiB
// a channel, and at a 4 KiB alignment its few whole huge pages left most of
// it to be faulted in page by page.
template <typename T>
struct LeftAsItIs : std::allocator<T> {
    using value_type = T;
    template <typename U> struct rebind { using other = LeftAsItIs<U>; };
    LeftAsItIs() = default;
    template <typename U> LeftAsItIs(const LeftAsItIs<U> &) {}

    static constexpr size_t hugePage = size_t(2) << 20;
    static size_t hugeBytes(size_t n) { return (n * sizeof(T) + hugePage - 1) & ~(hugePage - 1); }

    T *allocate(size_t n)
    {
        if (n * sizeof(T) < hugePage) return std::allocator<T>::allocate(n);
        void *at = nullptr;
        if (n > SIZE_MAX / sizeof(T) / 2 || posix_memalign(&at, hugePage, hugeBytes(n)) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(at, hugeBytes(n), MADV_HUGEPAGE);
#endif
        return static_cast<T *>(at);
    }
    void deallocate(T *at, size_t n)
    {
        if (n * sizeof(T) < hugePage) std::allocator<T>::deallocate(at, n);
        else free(at);
    }
    template <typename U> void construct(U *at) { ::new (static_cast<void *>(at)) U; }
    template <typename U, typename... Args> void construct(U *at, Args &&...args)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const LeftAsItIs<T> &, const LeftAsItIs<U> &) { return true; }
template <typename T, typename U>
bool operator!=(const LeftAsItIs<T> &, const LeftAsItIs<U> &) { return false; }

using Samples = std::vector<float, LeftAsItIs<float>>;

} // namespace

struct MalleoStretcher::Impl::OfflineSegments::Piece {
    size_t firstChunk = 0;
    // The input frame the stretch starts from (its first chunk's window
    // start; 0 for the first stretch, which has the silence before it).
    size_t inputStart = 0;
    bool last = false;
    // Where this stretch's own output index 0 lies in the joined output.
    size_t base = 0;
    // The stretch's own output frames that belong to the joined output.
    size_t from = 0;
    size_t to = SIZE_MAX;
    size_t cursor = 0;
    // About how much output the stretch makes, to reserve for it.
    size_t expected = 0;
    std::vector<Samples> output;
    // Set by the worker, after its last write to output.
    std::atomic<bool> done { false };
};

// One of the threads that render the stretches, each taking the earliest
// stretch nobody has taken yet, so that the joined output can go out in
// order while the later stretches still render.
class MalleoStretcher::Impl::OfflineSegments::Worker : public Thread {
public:
    explicit Worker(OfflineSegments &segments) : m_segments(segments) {}
    ~Worker() override { wait(); }

protected:
    void run() override
    {
        OfflineSegments &g = m_segments;
        for (;;) {
            const size_t i = g.m_nextPiece.fetch_add(1);
            if (i >= g.m_pieces.size()) return;
            Piece &piece = *g.m_pieces[i];
            if (!g.m_abandoning.load()) render(piece);
            g.m_finished.lock();
            piece.done.store(true, std::memory_order_release);
            g.m_finished.signal();
            g.m_finished.unlock();
        }
    }

private:
    void render(Piece &piece)
    {
        OfflineSegments &g = m_segments;
        std::unique_ptr<Impl> stretcher(g.makeStretcher(piece));
        Impl &s = *stretcher;
        const std::vector<std::vector<float>> &input = g.m_input;
        const unsigned int channels = unsigned(input.size());
        const unsigned int block = g.m_recipe.maxProcessSize;
        std::vector<const float *> in(channels);
        std::vector<float *> out(channels);
        for (auto &o : piece.output) reserveLarge(o, piece.expected);

        // Retrieved straight onto the end of the output.
        auto drain = [&]() {
            int avail;
            while ((avail = s.available()) > 0) {
                const size_t at = piece.output[0].size();
                for (unsigned int c = 0; c < channels; ++c) {
                    piece.output[c].resize(at + size_t(avail));
                    out[c] = piece.output[c].data() + at;
                }
                const unsigned int got = s.retrieve(out.data(), unsigned(avail));
                for (unsigned int c = 0; c < channels; ++c) piece.output[c].resize(at + got);
                if (got == 0) break;
            }
            return avail;
        };

        // The blocks a stretch is given are the same whenever the input
        // comes: whole ones until the end of all of it.
        size_t pos = piece.inputStart;
        while (!g.m_abandoning.load()) {
            const bool all = g.m_allTaken.load(std::memory_order_acquire);
            const size_t total = g.m_taken.load(std::memory_order_acquire);
            if (all && pos >= total) break;
            if (!all && total < pos + block) {
                g.waitForInput(pos + block);
                continue;
            }
            const unsigned int n = unsigned(std::min<size_t>(block, total - pos));
            for (unsigned int c = 0; c < channels; ++c) in[c] = input[c].data() + pos;
            pos += n;
            s.process(in.data(), n, piece.last && all && pos == total);
            drain();
            if (!piece.last && piece.output[0].size() >= piece.to) return;
        }
        if (!piece.last) {
            if (!g.m_abandoning.load()) {
                std::cerr << "WARNING: MalleoStretcher: a stretch ran out of input before its join" << std::endl;
            }
            return;
        }
        // After the final block an offline stretcher without workers
        // finishes in available(): what it gives then is all there is.
        for (int idle = 0; !g.m_abandoning.load() && idle < 4; ++idle) {
            if (drain() < 0) break;
        }
    }

    OfflineSegments &m_segments;
};

std::unique_ptr<MalleoStretcher::Impl::OfflineSegments> MalleoStretcher::Impl::OfflineSegments::plan(Impl &master)
{
    const Options options = master.m_options.load();
    if (master.m_realtime || master.m_pitchScale != 1.0 || (options & OptionPitchStretchFirst) ||
        (options & OptionTransientsMidExcluded)) {
        return nullptr;
    }
    if (size_t(master.m_studyDuration) * master.m_channels > mostSamplesKept) return nullptr;
    // On one core the stretches would take turns on one worker, each cut
    // rendering a few chunks twice: slower than no cut.
    if (usableCores() < 2) return nullptr;
    const std::vector<int> &increments = master.m_outputIncrements;
    const size_t chunks = increments.size();
    const size_t stretches = std::min({ size_t(usableCores()) * stretchesPerThread, chunks / minimumStretchChunks,
                                        mostStretches });
    if (stretches < 2) return nullptr;

    // The first chunk at which a stretch may start: past the opening resets
    // and with a whole analysis window of input before it.
    const size_t earliest = std::max<size_t>(endMargin, master.m_aWindowSize / std::max(1u, master.m_increment) + 2);
    const bool settles = master.balancesOverlap();
    const size_t lastMargin = endMargin + (settles ? levelSettleChunks : 0);
    std::vector<size_t> resets;
    for (size_t k = earliest; k + lastMargin < chunks; ++k) {
        if (increments[k] < 0) resets.push_back(k);
    }
    if (master.m_debugLevel > 1) std::cerr << "OfflineSegments: " << resets.size() << " resets in " << chunks << " chunks" << std::endl;
    if (resets.empty()) return nullptr;

    std::vector<size_t> cuts { 0 };
    for (size_t i = 1; i < stretches; ++i) {
        const size_t target = i * chunks / stretches;
        auto at = std::lower_bound(resets.begin(), resets.end(), target);
        size_t best = SIZE_MAX;
        if (at != resets.end()) best = *at;
        if (at != resets.begin() && (best == SIZE_MAX || target - *(at - 1) < best - target)) best = *(at - 1);
        // Stretches too close together gain nothing from the cut.
        if (best != SIZE_MAX && best >= cuts.back() + minimumStretchChunks / 2) cuts.push_back(best);
    }
    if (cuts.size() < 2) return nullptr;

    unsigned int join = master.m_sWindowSize - master.startSkip();
    if (settles) join += unsigned(levelSettleChunks * size_t(std::ceil(double(master.m_increment) * master.m_timeRatio)));
    return std::unique_ptr<OfflineSegments>(new OfflineSegments(master, std::move(cuts), join));
}

MalleoStretcher::Impl::OfflineSegments::OfflineSegments(Impl &master, std::vector<size_t> cuts, unsigned int join) :
    m_master(master), m_channels(master.m_channels), m_cuts(std::move(cuts)), m_join(join),
    m_input(master.m_channels), m_taken(0), m_allTaken(false), m_soonestNeed(SIZE_MAX), m_arrived("input arrived"),
    m_planned(0), m_nextPiece(0), m_abandoning(false), m_serving(0), m_started(false), m_finished("stretch finished")
{
    const size_t expected = master.m_studyDuration;
    for (auto &c : m_input) reserveLarge(c, expected);
}

MalleoStretcher::Impl::OfflineSegments::~OfflineSegments()
{
    stopStretches();
}

void MalleoStretcher::Impl::OfflineSegments::stopStretches()
{
    m_abandoning.store(true);
    m_arrived.lock();
    m_arrived.broadcast();
    m_arrived.unlock();
    for (auto &w : m_workers) w->wait();
    m_workers.clear();
    m_pieces.clear();
    m_nextPiece.store(0);
    m_serving = 0;
    m_abandoning.store(false);
}

void MalleoStretcher::Impl::OfflineSegments::waitForInput(size_t frames)
{
    m_arrived.lock();
    size_t soonest = m_soonestNeed.load();
    while (soonest > frames && !m_soonestNeed.compare_exchange_weak(soonest, frames)) {
    }
    // The caller stores the count before it looks at the need, this thread
    // the other way round: one of the two sees the other's.
    if (!m_abandoning.load() && !m_allTaken.load() && m_taken.load() < frames) m_arrived.wait(20000);
    m_arrived.unlock();
}

void MalleoStretcher::Impl::OfflineSegments::take(const float *const *input, unsigned int frames, bool final)
{
    if (m_allTaken.load()) return;
    Impl &m = m_master;
    // The plan is for the input that was studied: the stretches start at
    // once for that much.
    if (!m_started) start(m.m_studyDuration);
    // More than that would move the kept input under the stretches.
    if (!m_workers.empty() && m_input[0].size() + frames > m.m_studyDuration) stopStretches();
    for (unsigned int c = 0; c < m_channels; ++c) m_input[c].insert(m_input[c].end(), input[c], input[c] + frames);
    const size_t total = m_input[0].size();
    if (final && (total != m.m_studyDuration || m_workers.empty())) {
        // For any other input the render is one stretch from the start,
        // which is the ordinary render.
        stopStretches();
        m_cuts.assign(1, 0);
        start(total);
    }
    m_taken.store(total);
    if (final) m_allTaken.store(true);
    if (final || total >= m_soonestNeed.load()) {
        m_arrived.lock();
        m_soonestNeed.store(SIZE_MAX);
        m_arrived.broadcast();
        m_arrived.unlock();
    }
}

void MalleoStretcher::Impl::OfflineSegments::start(size_t total)
{
    Impl &m = m_master;
    m_started = true;
    m_planned = unsigned(lrint(double(total) * m.m_timeRatio));

    // Each chunk's output: its shift increment (the next chunk's planned
    // increment), at most a synthesis window unless it is broken into
    // pieces (see processOverlongIncrement), which write it all.
    const std::vector<int> &inc = m.m_outputIncrements;
    auto emitted = [&](size_t k) -> size_t {
        const size_t n = inc.size();
        const int shift = std::abs(k + 1 < n ? inc[k + 1] : inc[k]);
        if (shift > int(m.m_aWindowSize)) return size_t(shift);
        return size_t(std::min(shift, int(m.m_sWindowSize)));
    };
    std::vector<size_t> positions(m_cuts.size(), 0);
    {
        size_t at = 0, k = 0;
        for (size_t i = 0; i < m_cuts.size(); ++i) {
            for (; k < m_cuts[i]; ++k) at += emitted(k);
            positions[i] = at;
        }
    }

    // A stretcher built alike is sized alike; were one not, its output
    // could not be joined: then the render is one stretch.
    {
        std::unique_ptr<Impl> probe(new Impl(m.m_sampleRate, m.m_channels, stretchOptions(),
                                             m.m_requestedTimeRatio, m.m_requestedPitchScale));
        probe->setMaxProcessSize(m.m_maxProcessSize);
        if (probe->m_aWindowSize != m.m_aWindowSize || probe->m_sWindowSize != m.m_sWindowSize ||
            probe->m_fftSize != m.m_fftSize || probe->m_increment != m.m_increment ||
            probe->m_timeRatio != m.m_timeRatio) {
            m_cuts.assign(1, 0);
        }
    }

    for (size_t i = 0; i < m_cuts.size(); ++i) {
        std::unique_ptr<Piece> piece(new Piece);
        piece->firstChunk = m_cuts[i];
        piece->inputStart = m_cuts[i] > 0 ? m_cuts[i] * m.m_increment - m.m_aWindowSize / 2 : 0;
        piece->last = i + 1 == m_cuts.size();
        piece->base = positions[i];
        piece->from = i == 0 ? 0 : m_join;
        // Each stretch but the last runs to where the next one's output is
        // exact; the last one takes the final block.
        if (!piece->last) piece->to = positions[i + 1] + m_join - positions[i];
        // What it keeps, and beyond that what one more block of input may
        // bring and the drained tail: the buffer is never moved.
        const size_t kept = !piece->last ? piece->to
                                         : size_t(m_planned > positions[i] ? m_planned - positions[i] : 0);
        piece->expected = kept + size_t(std::ceil(double(m.m_maxProcessSize) * m.m_timeRatio)) * 2 +
                          size_t(m.m_sWindowSize) * 8;
        piece->output.resize(m_channels);
        m_pieces.push_back(std::move(piece));
    }
    Recipe &r = m_recipe;
    r.sampleRate = m.m_sampleRate;
    r.options = stretchOptions();
    r.timeRatio = m.m_requestedTimeRatio;
    r.pitchScale = m.m_requestedPitchScale;
    r.maxProcessSize = m.m_maxProcessSize;
    // The stretches keep quiet about what the render has said already, and
    // below the chattiest level keep quiet altogether: their lines would
    // come from many threads at once.
    r.debugLevel = m.m_debugLevel > 2 ? m.m_debugLevel : 0;
    r.cutoffs[0] = m.m_cutoffLow.load();
    r.cutoffs[1] = m.m_cutoffMid.load();
    r.cutoffs[2] = m.m_cutoffHigh.load();
    r.increments = m.m_outputIncrements;
    r.attackGaps = m.m_attackGaps;

    const size_t threads = std::min<size_t>(m_pieces.size(), usableCores());
    for (size_t t = 0; t < threads; ++t) m_workers.emplace_back(new Worker(*this));
    if (m.m_debugLevel > 0) {
        std::cerr << "MalleoStretcher: rendering in " << m_pieces.size() << " stretches side by side on "
                  << m_workers.size() << " threads" << std::endl;
    }
    for (auto &w : m_workers) w->start();
}

MalleoStretcher::Options MalleoStretcher::Impl::OfflineSegments::stretchOptions() const
{
    return (m_master.m_options.load() & ~Options(OptionThreadsOn | OptionThreadsCutOnly)) | OptionThreadsOff;
}

MalleoStretcher::Impl *MalleoStretcher::Impl::OfflineSegments::makeStretcher(const Piece &piece) const
{
    // From the recipe taken at the start, not from the master, whose
    // setters the caller may use meanwhile.
    const Recipe &r = m_recipe;
    std::unique_ptr<Impl> s(new Impl(r.sampleRate, m_channels, r.options, r.timeRatio, r.pitchScale));
    s->setDebugLevel(r.debugLevel);
    s->setMaxProcessSize(r.maxProcessSize);
    s->m_cutoffLow = r.cutoffs[0];
    s->m_cutoffMid = r.cutoffs[1];
    s->m_cutoffHigh = r.cutoffs[2];
    s->m_outputIncrements = r.increments;
    s->m_attackGaps = r.attackGaps;
    if (piece.firstChunk > 0) {
        // Instead of the half window of silence before the input, the input
        // before the cut's chunk; the chunk counts on from the cut (the plan
        // is the whole render's) and so does the input count (the end trim
        // is the whole render's).
        for (ChannelState *cd : s->m_channelStates) {
            cd->reset();
            cd->chunkCount = uint32_t(piece.firstChunk);
            cd->inputCount = uint32_t(piece.inputStart);
        }
    }
    return s.release();
}

int MalleoStretcher::Impl::OfflineSegments::available()
{
    // Nothing is served before the input is all in: until then the render
    // could still turn out to be one stretch.
    if (!m_allTaken.load()) return 0;
    while (m_serving < m_pieces.size()) {
        Piece &p = *m_pieces[m_serving];
        if (!p.done.load(std::memory_order_acquire)) {
            m_finished.lock();
            if (!p.done.load(std::memory_order_acquire)) m_finished.wait(20000);
            m_finished.unlock();
            if (!p.done.load(std::memory_order_acquire)) return 0;
        }
        size_t end = std::min(p.to, p.output[0].size());
        end = std::min(end, m_planned > p.base ? size_t(m_planned) - p.base : size_t(0));
        if (p.cursor < p.from) p.cursor = p.from;
        if (p.cursor < end) return int(std::min<size_t>(end - p.cursor, INT_MAX));
        // Done with: give its memory back.
        std::vector<Samples>().swap(p.output);
        p.output.resize(m_channels);
        ++m_serving;
    }
    return -1;
}

unsigned int MalleoStretcher::Impl::OfflineSegments::retrieve(float *const *output, unsigned int frames)
{
    const int avail = available();
    if (avail <= 0) return 0;
    Piece &p = *m_pieces[m_serving];
    const unsigned int n = std::min(frames, unsigned(avail));
    for (unsigned int c = 0; c < m_channels; ++c) {
        std::copy(p.output[c].begin() + long(p.cursor), p.output[c].begin() + long(p.cursor + n), output[c]);
    }
    p.cursor += n;
    return n;
}

} // namespace Vortel
