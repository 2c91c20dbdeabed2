/*
 * Computes a round of magnitude spectra, and the onset-curve values between neighbouring spectra,
 * on the caller's thread plus up to seven helper threads. compute() stores the round's input and
 * output, bumps the round number and opens the round under m_start. Every thread that joins then
 * runs work(): first it claims chunk indices from m_next to make spectra, then it claims value
 * indices from m_nextValue. Each finished spectrum is published by storing the round number into
 * its m_made slot, and the value phase waits on those slots. After its own work the caller closes
 * the round and waits on m_done until every helper that joined has left.
 */
#include "StudySpectra.h"

#include "dsp/FFT.h"
#include "dsp/SincWindow.h"
#include "dsp/Window.h"
#include "system/Allocators.h"
#include "system/Thread.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace Vortel {

namespace {

// At most this many threads share a round, the caller's included, whatever the number of cores.
const unsigned int mostThreads = 8;
// Chunks per thread and round: enough that a round's two hand-offs are
// small against its work, few enough that the spectra of a round stay small.
const size_t chunksPerThread = 32;

// Counts the processors the calling thread may run on, from its affinity mask. It gives 1 when the
// mask cannot be read, so create() then declines.
unsigned int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return 1;
}

} // namespace

// One thread's FFT and work areas.
struct MalleoStretcher::Impl::StudySpectra::Area {
    // frame and temp take the larger of FFT and window size, since chunk() copies a whole analysis
    // window into frame before any folding.
    Area(unsigned int fftSize, unsigned int windowSize) :
        fft(int(fftSize)), size(std::max(fftSize, windowSize)),
        frame(allocateAligned<float>(int(size))), temp(allocateAligned<float>(int(size)))
    {
        fft.prepareFloat();
    }
    ~Area()
    {
        freeAligned(frame);
        freeAligned(temp);
    }
    Area(const Area &) = delete;
    Area &operator=(const Area &) = delete;

    FFT fft;
    unsigned int size;
    float *frame;
    float *temp;
};

class MalleoStretcher::Impl::StudySpectra::Helper : public Thread {
public:
    Helper(StudySpectra &owner, Area &area) : m_owner(owner), m_area(area) {}
    // Joins the thread. run() returns only once m_stopping is set, which the owner's destructor
    // does before the helpers are destroyed.
    ~Helper() override { wait(); }

protected:
    void run() override
    {
        StudySpectra &o = m_owner;
        // The last round this helper has seen. Starting at 0 matches m_round before any compute(),
        // so the helper sleeps until the first round.
        unsigned long seen = 0;
        for (;;) {
            // The 100 ms timeout bounds the cost of a missed broadcast. The loop goes on only for
            // a new round or for stopping.
            o.m_start.lock();
            while (!o.m_stopping && o.m_round == seen) o.m_start.wait(100000);
            const bool stopping = o.m_stopping;
            seen = o.m_round;
            // A round already closed is skipped: seen moves on to it, but the helper does no work
            // and is not counted, so compute() does not wait for it.
            const bool joins = o.m_open;
            if (joins) ++o.m_joined;
            o.m_start.unlock();
            if (stopping) return;
            if (!joins) continue;
            o.work(m_area, seen);
            o.m_done.lock();
            // Counted under m_done, so the caller, which waits for m_left to reach the joined
            // count, sees each leaver exactly once.
            ++o.m_left;
            o.m_done.signal();
            o.m_done.unlock();
        }
    }

private:
    StudySpectra &m_owner;
    Area &m_area;
};

std::unique_ptr<MalleoStretcher::Impl::StudySpectra> MalleoStretcher::Impl::StudySpectra::create(const Impl &impl)
{
    // For example, 12 cores give 8 threads, the caller plus 7 helpers, and one core gives null.
    const unsigned int threads = std::min(usableCores(), mostThreads);
    if (threads < 2) return nullptr;
    return std::unique_ptr<StudySpectra>(new StudySpectra(impl, threads));
}

MalleoStretcher::Impl::StudySpectra::StudySpectra(const Impl &impl, unsigned int threads) :
    m_impl(impl), m_bins(impl.m_fftSize / 2 + 1), m_roundChunks(size_t(threads) * chunksPerThread),
    m_phaseReset(*impl.m_phaseResetDetector),
    m_difference(dynamic_cast<SpectralDifferenceAudioCurve *>(impl.m_stretchDetector)),
    m_percussive(m_roundChunks), m_highFrequency(m_roundChunks), m_differences(m_roundChunks),
    m_made(new std::atomic<unsigned long>[m_roundChunks]),
    m_start("study round"), m_done("study round done")
{
    // Round numbers start at 1, so a slot still at 0 never passes for a made spectrum.
    for (size_t k = 0; k < m_roundChunks; ++k) m_made[k].store(0);
    for (unsigned int t = 0; t < threads; ++t) {
        m_areas.emplace_back(new Area(impl.m_fftSize, impl.m_aWindowSize));
    }
    // Area 0 stays with the caller, and helper t works in area t.
    for (unsigned int t = 1; t < threads; ++t) {
        m_helpers.emplace_back(new Helper(*this, *m_areas[t]));
        m_helpers.back()->start();
    }
}

MalleoStretcher::Impl::StudySpectra::~StudySpectra()
{
    m_start.lock();
    m_stopping = true;
    m_start.broadcast();
    m_start.unlock();
    for (auto &h : m_helpers) h->wait();
}

void MalleoStretcher::Impl::StudySpectra::compute(const float *input, size_t count, float *out)
{
    m_input = input;
    m_out = out;
    m_count = count;
    // Values start at chunk 1, since chunk 0 has no spectrum before it in this round.
    m_next.store(0);
    m_nextValue.store(1);
    m_done.lock();
    // Reset before the round is announced, so no helper of this round counts into a stale total.
    m_left = 0;
    m_done.unlock();
    m_start.lock();
    const unsigned long round = ++m_round;
    m_open = true;
    m_joined = 0;
    m_start.broadcast();
    m_start.unlock();

    // count must not exceed roundChunks(), the size of m_made and the value vectors. input must
    // hold (count - 1) * increment + analysis window size samples.
    work(*m_areas[0], round);

    // Every chunk is taken; those still being made are the joined helpers'.
    m_start.lock();
    // Closing the round makes helpers that wake later skip it. m_joined is read under the same
    // lock, so it counts exactly those that will increment m_left.
    m_open = false;
    const unsigned int joined = m_joined;
    m_start.unlock();
    m_done.lock();
    while (m_left < joined) m_done.wait(100000);
    m_done.unlock();
}

void MalleoStretcher::Impl::StudySpectra::work(Area &area, unsigned long round)
{
    for (;;) {
        // Each index goes to exactly one thread. The release store publishes the spectrum to
        // whichever thread acquires that slot.
        const size_t k = m_next.fetch_add(1);
        if (k >= m_count) break;
        chunk(area, k);
        m_made[k].store(round, std::memory_order_release);
    }
    // Every spectrum of the round is taken by now, and those still being
    // made are a chunk's work away.
    for (;;) {
        // For count 3, chunks 0 to 2 are made and values 1 and 2 are taken; count 0 or 1 takes
        // none.
        const size_t k = m_nextValue.fetch_add(1);
        if (k >= m_count) return;
        waitForSpectrum(k - 1, round);
        waitForSpectrum(k, round);
        value(k);
    }
}

void MalleoStretcher::Impl::StudySpectra::waitForSpectrum(size_t k, unsigned long round) const
{
    // The acquire load pairs with work()'s release store, so the magnitudes read afterwards are
    // complete.
    for (int spins = 0; m_made[k].load(std::memory_order_acquire) != round; ++spins) {
        // A thread the machine has put aside could take long: give way.
        if (spins >= 64) sched_yield();
    }
}

void MalleoStretcher::Impl::StudySpectra::value(size_t k)
{
    // Each k is written by one thread only, so the value vectors need no lock.
    const float *before = m_out + (k - 1) * m_bins;
    const float *mag = m_out + k * m_bins;
    if (m_phaseReset.usesPercussive()) m_percussive[k] = m_phaseReset.percussiveCurve().valueAfter(before, mag);
    if (m_phaseReset.usesHighFrequency()) m_highFrequency[k] = m_phaseReset.highFrequencyCurve().valueOf(mag);
    if (m_difference) m_differences[k] = m_difference->valueAfter(before, mag);
}

void MalleoStretcher::Impl::StudySpectra::rememberLast(CompoundAudioCurve &phaseReset, const float *magnitudes) const
{
    phaseReset.remember(magnitudes);
    if (m_difference) m_difference->remember(magnitudes);
}

void MalleoStretcher::Impl::StudySpectra::chunk(Area &area, size_t k)
{
    // As the study makes a whole window's spectrum itself.
    const Impl &s = m_impl;
    const int windowSize = int(s.m_aWindowSize);
    float *frame = area.frame;
    // Chunk k's window starts k increments into the input.
    std::memcpy(frame, m_input + k * s.m_increment, sizeof(float) * size_t(windowSize));
    // With equal sizes only the analysis window is applied. A longer window is filtered and
    // windowed, then folded down to the FFT size with temp as scratch.
    if (s.m_aWindowSize == s.m_fftSize) {
        const float *w = s.m_aWindow->values();
        for (int i = 0; i < windowSize; ++i) frame[i] *= w[i];
    } else {
        const float *f = s.m_aFilter->values();
        const float *w = s.m_aWindow->values();
        for (int i = 0; i < windowSize; ++i) frame[i] *= f[i];
        for (int i = 0; i < windowSize; ++i) frame[i] *= w[i];
        s.foldIntoFft(frame, area.temp);
    }
    area.fft.forwardMagnitude(frame, m_out + k * m_bins);
}

} // namespace Vortel
