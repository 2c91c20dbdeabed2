#include "ChannelState.h"

#include "dsp/FFT.h"
#include "dsp/Resampler.h"
#include "system/Allocators.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace Vortel {

namespace {

template <typename T> T *zeroed(unsigned int n)
{
    T *p = allocateAligned<T>(int(n));
    std::memset(p, 0, sizeof(T) * n);
    return p;
}

template <typename T> void release(T *&p)
{
    freeAligned(p);
    p = nullptr;
}

typedef MalleoStretcher::Impl::ChannelState State;

// Every array the record owns, by element type and length: the per-bin
// arrays hold n / 2 + 1 values, the others n. One list, so that building,
// freeing and replacing the set cannot miss an array.
double *State::*const perBinArrays[] = {
    &State::magnitude, &State::phase, &State::previousPhase, &State::phaseError,
    &State::outputPhase, &State::spectralEnvelope, &State::binScratch,
    &State::savedMagnitude, &State::savedPhase, &State::savedPreviousPhase,
    &State::savedPhaseError, &State::savedOutputPhase
};
float *State::*const floatArrays[] = {
    &State::floatWork, &State::savedFloatWork, &State::interpolator
};
// The stores of the sums that move on with the output (the overlap-add's
// and the level balance's), of sumsLength(n): they are moved back only once
// the sums have moved on through all of them. Each store goes with the
// pointer at the same place in movingSums.
float *State::*const sumArrays[] = { &State::accumulatorStore, &State::windowAccumulatorStore,
                                     &State::powerAccumulatorStore,
                                     &State::inputPowerAccumulatorStore };
float *State::*const movingSums[] = { &State::accumulator, &State::windowAccumulator,
                                      &State::powerAccumulator, &State::inputPowerAccumulator };
double *State::*const doubleArrays[] = { &State::doubleWork };

const size_t perBinCount = sizeof(perBinArrays) / sizeof(perBinArrays[0]);
const size_t floatCount = sizeof(floatArrays) / sizeof(floatArrays[0]);
const size_t sumCount = sizeof(sumArrays) / sizeof(sumArrays[0]);
const size_t doubleCount = sizeof(doubleArrays) / sizeof(doubleArrays[0]);

// Four times the record's size: with the window at most half of it, the
// sums are moved back once in six windows' worth of output or more (some
// thirty-five chunks at the usual overlap), a window's length each time.
unsigned int sumsLength(unsigned int n) { return 4 * n; }

// A complete zeroed set of the record's arrays for size n. What it still
// holds when it goes (all of it when building failed halfway, or the arrays
// swapped out of a record) is freed.
class ArraySet {
public:
    explicit ArraySet(unsigned int n)
    {
        try {
            for (double *&p : m_perBin) p = zeroed<double>(n / 2 + 1);
            for (float *&p : m_floats) p = zeroed<float>(n);
            for (float *&p : m_sums) p = zeroed<float>(sumsLength(n));
            for (double *&p : m_doubles) p = zeroed<double>(n);
        } catch (...) {
            releaseAll();
            throw;
        }
    }
    ~ArraySet() { releaseAll(); }
    ArraySet(const ArraySet &) = delete;
    ArraySet &operator=(const ArraySet &) = delete;

    float *floatArray(float *State::*member) const
    {
        for (size_t i = 0; i < floatCount; ++i) {
            if (floatArrays[i] == member) return m_floats[i];
        }
        for (size_t i = 0; i < sumCount; ++i) {
            if (sumArrays[i] == member) return m_sums[i];
        }
        return nullptr;
    }

    // Exchanges every array with the record's: cannot fail.
    void swapWith(State &state)
    {
        for (size_t i = 0; i < perBinCount; ++i) std::swap(state.*perBinArrays[i], m_perBin[i]);
        for (size_t i = 0; i < floatCount; ++i) std::swap(state.*floatArrays[i], m_floats[i]);
        for (size_t i = 0; i < sumCount; ++i) std::swap(state.*sumArrays[i], m_sums[i]);
        for (size_t i = 0; i < doubleCount; ++i) std::swap(state.*doubleArrays[i], m_doubles[i]);
    }

private:
    void releaseAll()
    {
        for (double *&p : m_perBin) release(p);
        for (float *&p : m_floats) release(p);
        for (float *&p : m_sums) release(p);
        for (double *&p : m_doubles) release(p);
    }

    double *m_perBin[perBinCount] = {};
    float *m_floats[floatCount] = {};
    float *m_sums[sumCount] = {};
    double *m_doubles[doubleCount] = {};
};

} // namespace

MalleoStretcher::Impl::ChannelState::ChannelState(const std::set<unsigned int> &sizes,
                                                  unsigned int windowSize,
                                                  unsigned int fftSize,
                                                  unsigned int outbufSize) :
    inputBuffer(nullptr), outputBuffer(nullptr),
    magnitude(nullptr), phase(nullptr), previousPhase(nullptr), phaseError(nullptr),
    outputPhase(nullptr), accumulator(nullptr), accumulatorFill(0),
    windowAccumulator(nullptr), accumulatorStore(nullptr), windowAccumulatorStore(nullptr),
    interpolator(nullptr), interpolatorPeriod(0),
    analysedWindowShare(0.f),
    powerAccumulator(nullptr), inputPowerAccumulator(nullptr), powerAccumulatorStore(nullptr),
    inputPowerAccumulatorStore(nullptr),
    levelSums{}, levelGain(1.0),
    floatWork(nullptr), doubleWork(nullptr), spectralEnvelope(nullptr),
    binScratch(nullptr),
    savedMagnitude(nullptr), savedPhase(nullptr), savedPreviousPhase(nullptr),
    savedPhaseError(nullptr), savedOutputPhase(nullptr), savedFloatWork(nullptr),
    frameUnchanged(true), previousIncrement(0), chunkCount(0), inputCount(0),
    totalInput(-1), outCount(0), draining(false), outputComplete(false),
    currentFft(nullptr), resampler(nullptr), resampleBuffer(nullptr),
    resampleBufferSize(0), m_size(0), m_accumulatorHead(0), m_accumulatorLength(0)
{
    unsigned int n = std::max(2 * windowSize, fftSize);
    if (!sizes.empty()) n = std::max(n, *sizes.rbegin());
    m_size = n;

    try {
        inputBuffer = new RingBuffer<float>(int(n) + 1);
        outputBuffer = new RingBuffer<float>(int(std::max(outbufSize, n)) + 1);
        allocateArrays(n);
        for (unsigned int s : sizes) fftFor(s);
        currentFft = fftFor(fftSize);
    } catch (...) {
        freeArrays();
        for (auto &f : fftsBySize) delete f.second;
        delete inputBuffer;
        delete outputBuffer;
        throw;
    }

    reset();
    windowAccumulator[0] = 1.f;
}

MalleoStretcher::Impl::ChannelState::~ChannelState()
{
    delete resampler;
    freeAligned(resampleBuffer);
    delete inputBuffer;
    delete outputBuffer;
    freeArrays();
    for (auto &f : fftsBySize) delete f.second;
}

void MalleoStretcher::Impl::ChannelState::allocateArrays(unsigned int n)
{
    ArraySet arrays(n);
    arrays.swapWith(*this);
    m_accumulatorLength = sumsLength(n);
    pointSumsAt(0);
}

void MalleoStretcher::Impl::ChannelState::freeArrays()
{
    for (double *State::*member : perBinArrays) release(this->*member);
    for (float *State::*member : floatArrays) release(this->*member);
    for (float *State::*member : sumArrays) release(this->*member);
    for (double *State::*member : doubleArrays) release(this->*member);
    for (float *State::*member : movingSums) this->*member = nullptr;
}

void MalleoStretcher::Impl::ChannelState::pointSumsAt(unsigned int head)
{
    m_accumulatorHead = head;
    for (size_t i = 0; i < sumCount; ++i) this->*movingSums[i] = this->*sumArrays[i] + head;
}

void MalleoStretcher::Impl::ChannelState::advanceAccumulators(int count, int window)
{
    const size_t n = size_t(count);
    std::memset(accumulator, 0, sizeof(float) * n);
    std::memset(windowAccumulator, 0, sizeof(float) * n);
    pointSumsAt(m_accumulatorHead + unsigned(count));
    if (m_accumulatorHead + m_size > m_accumulatorLength) rebaseAccumulators(unsigned(window));
}

void MalleoStretcher::Impl::ChannelState::rebaseAccumulators(unsigned int extent)
{
    const unsigned int head = m_accumulatorHead;
    if (head == 0) return;
    extent = std::min(extent, m_accumulatorLength - head);
    for (float *State::*member : sumArrays) {
        float *const store = this->*member;
        std::memmove(store, store + head, sizeof(float) * extent);
        // What the move left behind past the new extent (below the head
        // everything is zero already).
        const unsigned int from = std::max(extent, head);
        std::memset(store + from, 0, sizeof(float) * (head + extent - from));
    }
    pointSumsAt(0);
}

FFT *MalleoStretcher::Impl::ChannelState::fftFor(unsigned int fftSize)
{
    auto i = fftsBySize.find(fftSize);
    if (i != fftsBySize.end()) return i->second;
    FFT *fft = new FFT(int(fftSize), 0);
    try {
        fft->prepareDouble();
        fft->prepareFloat();
        fftsBySize[fftSize] = fft;
    } catch (...) {
        delete fft;
        throw;
    }
    return fft;
}

void MalleoStretcher::Impl::ChannelState::reset()
{
    inputBuffer->clear();
    outputBuffer->clear();
    if (resampler) resampler->reset();

    for (float *State::*member : sumArrays) {
        std::memset(this->*member, 0, sizeof(float) * m_accumulatorLength);
    }
    pointSumsAt(0);
    windowAccumulator[0] = 1.f;
    std::fill(levelSums, levelSums + 7, 0.0);
    levelGain = 1.0;

    accumulatorFill = 0;
    previousIncrement = 0;
    chunkCount = 0;
    inputCount = 0;
    totalInput = -1;
    outCount = 0;
    interpolatorPeriod = 0;
    analysedWindowShare = 0.f;
    frameUnchanged = true;
    draining = false;
    outputComplete = false;
}

void MalleoStretcher::Impl::ChannelState::setSizes(unsigned int windowSize, unsigned int fftSize)
{
    const unsigned int n = 2 * std::max(windowSize, fftSize);

    if (n > m_size) {
        // Everything that can fail comes first, into new objects; only then
        // is the record changed, by moves and swaps that cannot fail. A
        // std::bad_alloc therefore leaves the record as it was, every array
        // in place.
        const unsigned int old = m_size;
        ArraySet arrays(n);
        std::unique_ptr<RingBuffer<float>> newInput(new RingBuffer<float>(int(n) + 1));
        std::vector<float> unread(size_t(inputBuffer->readSpace()));
        FFT *fft = fftFor(fftSize);

        if (!unread.empty()) {
            inputBuffer->peek(unread.data(), int(unread.size()));
            newInput->write(unread.data(), int(unread.size()));
        }
        // The sums from where they start (their arrays hold zeros past the
        // old size from there).
        for (size_t i = 0; i < sumCount; ++i) {
            std::memcpy(arrays.floatArray(sumArrays[i]), this->*movingSums[i], sizeof(float) * old);
        }

        arrays.swapWith(*this);
        m_accumulatorLength = sumsLength(n);
        pointSumsAt(0);
        delete inputBuffer;
        inputBuffer = newInput.release();
        interpolatorPeriod = 0;
        m_size = n;
        currentFft = fft;
        return;
    }

    currentFft = fftFor(fftSize);
    // A larger window must still fit in the arrays after where the sums start.
    rebaseAccumulators(m_size);
    std::memset(floatWork, 0, sizeof(float) * n);
    std::memset(doubleWork, 0, sizeof(double) * n);
    const unsigned int bins = n / 2 + 1;
    std::memset(magnitude, 0, sizeof(double) * bins);
    std::memset(phase, 0, sizeof(double) * bins);
    std::memset(previousPhase, 0, sizeof(double) * bins);
    std::memset(phaseError, 0, sizeof(double) * bins);
    std::memset(outputPhase, 0, sizeof(double) * bins);
}

void MalleoStretcher::Impl::ChannelState::setOutbufSize(unsigned int outbufSize)
{
    if (unsigned(outputBuffer->getSize() - 1) >= outbufSize) return;
    RingBuffer<float> *ring = new RingBuffer<float>(int(outbufSize) + 1);
    std::vector<float> unread(size_t(outputBuffer->readSpace()));
    if (!unread.empty()) outputBuffer->read(unread.data(), int(unread.size()));
    if (!unread.empty()) ring->write(unread.data(), int(unread.size()));
    delete outputBuffer;
    outputBuffer = ring;
}

void MalleoStretcher::Impl::ChannelState::setResampleBufferSize(unsigned int size)
{
    float *buffer = zeroed<float>(std::max(size, 1u));
    freeAligned(resampleBuffer);
    resampleBuffer = buffer;
    resampleBufferSize = int(size);
}

} // namespace Vortel
