#include "ChannelState.h"

#include "dsp/FFT.h"
#include "dsp/Resampler.h"
#include "system/Allocators.h"

#include <algorithm>
#include <cstring>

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

} // namespace

MalleoStretcher::Impl::ChannelState::ChannelState(const std::set<unsigned int> &sizes,
                                                  unsigned int windowSize,
                                                  unsigned int fftSize,
                                                  unsigned int outbufSize) :
    inputBuffer(nullptr), outputBuffer(nullptr),
    magnitude(nullptr), phase(nullptr), previousPhase(nullptr), phaseError(nullptr),
    outputPhase(nullptr), accumulator(nullptr), accumulatorFill(0),
    windowAccumulator(nullptr), interpolator(nullptr), interpolatorPeriod(0),
    floatWork(nullptr), doubleWork(nullptr), spectralEnvelope(nullptr),
    binScratch(nullptr),
    savedMagnitude(nullptr), savedPhase(nullptr), savedPreviousPhase(nullptr),
    savedPhaseError(nullptr), savedOutputPhase(nullptr), savedFloatWork(nullptr),
    frameUnchanged(true), previousIncrement(0), chunkCount(0), inputCount(0),
    totalInput(-1), outCount(0), draining(false), outputComplete(false),
    currentFft(nullptr), resampler(nullptr), resampleBuffer(nullptr),
    resampleBufferSize(0), m_size(0)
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
    const unsigned int bins = n / 2 + 1;
    magnitude = zeroed<double>(bins);
    phase = zeroed<double>(bins);
    previousPhase = zeroed<double>(bins);
    phaseError = zeroed<double>(bins);
    outputPhase = zeroed<double>(bins);
    spectralEnvelope = zeroed<double>(bins);
    binScratch = zeroed<double>(bins);
    savedMagnitude = zeroed<double>(bins);
    savedPhase = zeroed<double>(bins);
    savedPreviousPhase = zeroed<double>(bins);
    savedPhaseError = zeroed<double>(bins);
    savedOutputPhase = zeroed<double>(bins);
    floatWork = zeroed<float>(n);
    savedFloatWork = zeroed<float>(n);
    accumulator = zeroed<float>(n);
    windowAccumulator = zeroed<float>(n);
    interpolator = zeroed<float>(n);
    doubleWork = zeroed<double>(n);
}

void MalleoStretcher::Impl::ChannelState::freeArrays()
{
    release(magnitude);
    release(phase);
    release(previousPhase);
    release(phaseError);
    release(outputPhase);
    release(spectralEnvelope);
    release(binScratch);
    release(savedMagnitude);
    release(savedPhase);
    release(savedPreviousPhase);
    release(savedPhaseError);
    release(savedOutputPhase);
    release(floatWork);
    release(savedFloatWork);
    release(accumulator);
    release(windowAccumulator);
    release(interpolator);
    release(doubleWork);
}

FFT *MalleoStretcher::Impl::ChannelState::fftFor(unsigned int fftSize)
{
    auto i = fftsBySize.find(fftSize);
    if (i != fftsBySize.end()) return i->second;
    FFT *fft = new FFT(int(fftSize), 0);
    try {
        fft->prepareDouble();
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

    const unsigned int n = m_size;
    std::memset(accumulator, 0, sizeof(float) * n);
    std::memset(windowAccumulator, 0, sizeof(float) * n);
    windowAccumulator[0] = 1.f;

    accumulatorFill = 0;
    previousIncrement = 0;
    chunkCount = 0;
    inputCount = 0;
    totalInput = -1;
    outCount = 0;
    interpolatorPeriod = 0;
    frameUnchanged = true;
    draining = false;
    outputComplete = false;
}

void MalleoStretcher::Impl::ChannelState::setSizes(unsigned int windowSize, unsigned int fftSize)
{
    const unsigned int n = 2 * std::max(windowSize, fftSize);

    if (n > m_size) {
        const unsigned int old = m_size;
        const unsigned int bins = n / 2 + 1;

        // Build everything new first, so that a failed allocation leaves
        // the record as it was.
        RingBuffer<float> *newInput = new RingBuffer<float>(int(n) + 1);
        float *newAccumulator = nullptr, *newWindowAccumulator = nullptr;
        try {
            newAccumulator = zeroed<float>(n);
            newWindowAccumulator = zeroed<float>(n);
        } catch (...) {
            delete newInput;
            freeAligned(newAccumulator);
            throw;
        }
        std::vector<float> unread(size_t(inputBuffer->readSpace()));
        if (!unread.empty()) inputBuffer->read(unread.data(), int(unread.size()));
        if (!unread.empty()) newInput->write(unread.data(), int(unread.size()));
        delete inputBuffer;
        inputBuffer = newInput;

        std::memcpy(newAccumulator, accumulator, sizeof(float) * old);
        std::memcpy(newWindowAccumulator, windowAccumulator, sizeof(float) * old);
        float *keepAccumulator = newAccumulator;
        float *keepWindowAccumulator = newWindowAccumulator;
        freeAligned(accumulator);
        freeAligned(windowAccumulator);
        accumulator = nullptr;
        windowAccumulator = nullptr;

        release(magnitude); magnitude = zeroed<double>(bins);
        release(phase); phase = zeroed<double>(bins);
        release(previousPhase); previousPhase = zeroed<double>(bins);
        release(phaseError); phaseError = zeroed<double>(bins);
        release(outputPhase); outputPhase = zeroed<double>(bins);
        release(spectralEnvelope); spectralEnvelope = zeroed<double>(bins);
        release(binScratch); binScratch = zeroed<double>(bins);
        release(savedMagnitude); savedMagnitude = zeroed<double>(bins);
        release(savedPhase); savedPhase = zeroed<double>(bins);
        release(savedPreviousPhase); savedPreviousPhase = zeroed<double>(bins);
        release(savedPhaseError); savedPhaseError = zeroed<double>(bins);
        release(savedOutputPhase); savedOutputPhase = zeroed<double>(bins);
        release(floatWork); floatWork = zeroed<float>(n);
        release(savedFloatWork); savedFloatWork = zeroed<float>(n);
        release(doubleWork); doubleWork = zeroed<double>(n);
        release(interpolator); interpolator = zeroed<float>(n);
        accumulator = keepAccumulator;
        windowAccumulator = keepWindowAccumulator;
        interpolatorPeriod = 0;
        m_size = n;
        currentFft = fftFor(fftSize);
        return;
    }

    currentFft = fftFor(fftSize);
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
