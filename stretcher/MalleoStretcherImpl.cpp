// Set-up of the stretcher: construction, the size-dependent buffers, the
// parameter setters, reset and destruction. All on the caller's thread.

#include "MalleoStretcherImpl.h"
#include "ChannelState.h"
#include "MalleoStretcherThread.h"
#include "OfflineSegments.h"
#include "StudySpectra.h"
#include "StretcherWindowSizes.h"

#include "dsp/AudioCurveCalculator.h"
#include "dsp/CompoundAudioCurve.h"
#include "dsp/ConstantAudioCurve.h"
#include "dsp/FFT.h"
#include "dsp/MovingMedian.h"
#include "dsp/Resampler.h"
#include "dsp/SilentAudioCurve.h"
#include "dsp/SincWindow.h"
#include "dsp/SpectralDifferenceAudioCurve.h"
#include "dsp/Window.h"
#include "stretcher/StretchCalculator.h"
#include "system/Allocators.h"
#include "system/Barrier.h"
#include "system/MutexLocker.h"
#include "system/System.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>

namespace Vortel {

int MalleoStretcher::Impl::m_defaultDebugLevel = 0;

namespace {

// The smallest base FFT size the size rules can serve: they advance the
// output by as little as an eighth of the window (real time, ratios above
// 1), which below 8 is nothing. Larger ratios than a small window allows are
// capped, as at any rate.
const unsigned int minimumBaseFftSize = 8;

// More channels than any audio file format carries in practice; a header
// that claims more is corrupt.
const unsigned int maximumChannels = 256;

std::once_flag dspStarted;

// Equal, or both not a number: the same request.
bool sameRequest(double a, double b)
{
    return a == b || (a != a && b != b);
}

} // namespace

MalleoStretcher::Impl::Impl(unsigned int sampleRate, unsigned int channels, Options options,
                            double initialTimeRatio, double initialPitchScale) :
    m_sampleRate(sampleRate),
    m_channels(channels),
    m_timeRatio(initialTimeRatio),
    m_pitchScale(initialPitchScale),
    m_requestedTimeRatio(initialTimeRatio),
    m_requestedPitchScale(initialPitchScale),
    m_reportedTimeRatio(0.0),
    m_reportedPitchScale(0.0),
    m_haveReported(false),
    m_requestPending(false),
    m_fftSize(2048),
    m_aWindowSize(2048),
    m_sWindowSize(2048),
    m_increment(256),
    m_outbufSize(4096),
    m_maxProcessSize(2048),
    m_expectedInputDuration(0),
    m_threaded(false),
    m_realtime(false),
    m_options(options),
    m_debugLevel(m_defaultDebugLevel),
    m_mode(Created),
    m_aWindow(nullptr),
    m_aFilter(nullptr),
    m_sWindow(nullptr),
    m_studyFft(nullptr),
    m_spaceCondition("space"),
    m_studyDuration(0),
    m_detectorType((options & OptionDetectorType0) ? 0 :
                   (options & OptionDetectorType2) ? 2 : 1),
    m_silentHistory(0),
    m_transientAdvance(0),
    m_recentIncrements(17),
    m_recentPhaseResetValues(17),
    m_deleter(10, 4),
    m_phaseResetDetector(nullptr),
    m_stretchDetector(nullptr),
    m_silenceDetector(nullptr),
    m_calculator(nullptr),
    m_percussiveHistory(nullptr),
    m_highFrequencyHistory(nullptr),
    m_cutoffLow(600.f),
    m_cutoffMid(1200.f),
    m_cutoffHigh(12000.f),
    m_baseFftSize(2048),
    m_rateFactor(0.f),
    m_midSideBuffer(nullptr),
    m_midSideBufferSize(0),
    m_summedSpectrum(nullptr),
    m_summedSpectrumSize(0),
    m_binFrequencies(nullptr),
    m_jointMagnitude(nullptr),
    m_jointFrequency(nullptr),
    m_jointEnergy(nullptr),
    m_jointOffsetIncrement(-1),
    m_jointOffsetReset(false),
    m_inert(false)
{
    // Bad parameters leave an inert stretcher rather than an exception that
    // the interface does not promise: it takes no input and reports its
    // output finished.
    if (channels == 0 || channels > maximumChannels) {
        std::cerr << "MalleoStretcher: unsupported channel count " << channels << " (1 to "
                  << maximumChannels << " are supported): the stretcher will do nothing"
                  << std::endl;
        m_inert = true;
        return;
    }

    std::call_once(dspStarted, [] { initialiseDsp(); });

    if (m_debugLevel > 0) {
        std::cerr << "MalleoStretcher::Impl::Impl: rate = " << m_sampleRate
                  << ", options = " << int(options) << std::endl;
    }

    m_rateFactor = float(sampleRate) * 2.0833333e-5f;

    unsigned int base = stretcherBaseFftSize(sampleRate);
    const bool shortWindow = (options & OptionWindowShort) != 0;
    const bool longWindow = (options & OptionWindowLong) != 0;
    if (shortWindow && longWindow) {
        std::cerr << "MalleoStretcher::Impl::Impl: Cannot specify OptionWindowLong and "
                     "OptionWindowShort together; falling back to OptionWindowStandard"
                  << std::endl;
    } else if (shortWindow) {
        base = base / 2;
        if (m_debugLevel > 0) std::cerr << "setting baseFftSize to " << base << std::endl;
    } else if (longWindow) {
        base = base * 2;
        if (m_debugLevel > 0) std::cerr << "setting baseFftSize to " << base << std::endl;
    }

    if (base < minimumBaseFftSize) {
        std::cerr << "MalleoStretcher: sample rate " << sampleRate
                  << " Hz is too low for the stretcher's window sizes: the stretcher will do nothing"
                  << std::endl;
        m_inert = true;
        return;
    }
    m_baseFftSize = base;
    if (shortWindow || longWindow) {
        m_fftSize = m_aWindowSize = m_sWindowSize = m_maxProcessSize = base;
        m_outbufSize = 2 * base;
    }

    if (options & OptionRealtimeMode) {
        m_realtime = true;
        m_options |= OptionUniformStretch;
    }

    // Threads asked for: a long render may also be cut in time into
    // stretches that run side by side (OfflineSegments), for any number of
    // channels; with OptionThreadsCutOnly only that.
    m_threadsWanted = (options & (OptionThreadsOn | OptionThreadsCutOnly)) && !m_realtime &&
                      !(options & OptionThreadsOff);

    if (m_channels > 1) {
        // The channels share each bin's phase advance, so their workers
        // meet at every chunk to pool their analyses. On a busy machine one
        // of them is usually waiting for a processor, and the other waits
        // with it: workers stretched a stereo file at a third of the speed
        // of the caller's thread alone. They run only when asked for.
        m_threaded = (options & OptionThreadsOn) && !m_realtime && !(options & OptionThreadsOff);
        if (m_threaded && m_debugLevel > 0) {
            std::cerr << "Going multithreaded..." << std::endl;
        }
    }

    m_consumed.resize(m_channels, 0);
    m_roomWanted.reset(new std::atomic<unsigned int>[m_channels]);
    for (unsigned int c = 0; c < m_channels; ++c) m_roomWanted[c] = 0;

    try {
        configure();
    } catch (...) {
        // Release what configure built before it failed; the destructor
        // does not run for a constructor that throws.
        releaseAll();
        throw;
    }
}

MalleoStretcher::Impl::~Impl()
{
    // The stretches read nothing of this object, but go first all the same;
    // the study's helpers read its windows.
    m_segments.reset();
    m_studySpectra.reset();
    if (m_threaded) {
        MutexLocker locker(&m_threadLock);
        stopWorkers();
    }

    releaseAll();
}

void MalleoStretcher::Impl::releaseAll()
{
    for (ChannelState *c : m_channelStates) delete c;
    m_channelStates.clear();
    delete m_phaseResetDetector;
    delete m_stretchDetector;
    delete m_silenceDetector;
    delete m_calculator;
    delete m_percussiveHistory;
    delete m_highFrequencyHistory;
    delete m_studyFft;
    for (auto &w : m_windows) delete w.second;
    for (auto &w : m_sincWindows) delete w.second;
    freeAligned(m_midSideBuffer);
    freeAligned(m_summedSpectrum);
    freeAligned(m_binFrequencies);
    freeAligned(m_jointMagnitude);
    freeAligned(m_jointFrequency);
    freeAligned(m_jointEnergy);
}

void MalleoStretcher::Impl::stopWorkers()
{
    // Every worker is told to stop before any is let go from the chunk
    // barrier: one that left it early would go on to analyse its next chunk
    // while the last to arrive still combines the channels' analyses.
    for (ProcessThread *t : m_threads) t->abandon();
    // A worker may be waiting for the others at a chunk they never reach.
    if (m_chunkBarrier) m_chunkBarrier->abandon();
    for (ProcessThread *t : m_threads) {
        if (m_debugLevel > 0) {
            std::cerr << "MalleoStretcher::~MalleoStretcher: joining (channel "
                      << t->channel() << ")" << std::endl;
        }
        t->wait();
        delete t;
    }
    m_threads.clear();
    m_segments.reset();
}

void MalleoStretcher::Impl::resetStudyRounds()
{
    m_studySpectra.reset();
    std::vector<float>().swap(m_studyPending);
    std::vector<float>().swap(m_studyMagnitudes);
    std::vector<float>().swap(m_studyTail);
    m_studyPendingStart = 0;
    m_studyPooling = false;
    m_studySerial = false;
}

void MalleoStretcher::Impl::stopFinishingWorkers()
{
    // Offline workers may still be rendering the last input of a finished
    // stretch, reading the ratio, the pitch and the channel records.
    if (m_realtime || !m_threaded) return;
    MutexLocker locker(&m_threadLock);
    stopWorkers();
}

bool MalleoStretcher::Impl::resamplesBeforeStretch() const
{
    return stretcherResamplesBeforeStretch(m_realtime, m_options, m_pitchScale);
}

void MalleoStretcher::Impl::computeWindowSizes()
{
    StretcherSizeInput in;
    in.timeRatio = m_requestedTimeRatio;
    in.pitchScale = m_requestedPitchScale;
    in.options = m_options;
    in.realtime = m_realtime;
    in.threaded = m_threaded;
    in.baseFftSize = m_baseFftSize;
    in.rateFactor = m_rateFactor;
    in.expectedInputDuration = m_expectedInputDuration;
    in.maxProcessSize = m_maxProcessSize;
    in.debugLevel = m_debugLevel;
    // The playback loop sets the ratio at every callback: a request that
    // had to be adjusted is reported the first time, not at every rebuild.
    in.reportAdjustments = !m_haveReported ||
                           !sameRequest(m_reportedTimeRatio, m_requestedTimeRatio) ||
                           !sameRequest(m_reportedPitchScale, m_requestedPitchScale);
    m_reportedTimeRatio = m_requestedTimeRatio;
    m_reportedPitchScale = m_requestedPitchScale;
    m_haveReported = true;

    const StretcherSizes out = computeStretcherSizes(in, std::cerr);
    m_requestPending = false;

    m_timeRatio = out.timeRatio;
    m_pitchScale = out.pitchScale;
    m_fftSize = out.fftSize;
    m_aWindowSize = out.aWindowSize;
    m_sWindowSize = out.sWindowSize;
    m_increment = out.increment;
    m_outbufSize = out.outbufSize;
    m_maxProcessSize = out.maxProcessSize;
}

void MalleoStretcher::Impl::buildWindows(unsigned int size, bool warn)
{
    if (m_windows.find(size) == m_windows.end()) {
        if (warn) {
            std::cerr << "WARNING: reconfigure(): window allocation (size " << size
                      << ") required in RT mode" << std::endl;
        }
        Window<float> *w = new Window<float>(HannWindow, int(size));
        m_windows[size] = w;
        std::vector<float> &squared = m_squaredWindows[size];
        squared.assign(w->values(), w->values() + size);
        for (float &v : squared) v = v * v;
    }
    if (m_sincWindows.find(size) == m_sincWindows.end()) {
        SincWindow<float> *s = new SincWindow<float>(int(size), int(size));
        m_sincWindows[size] = s;
    }
}

void MalleoStretcher::Impl::configure()
{
    const bool first = m_windows.empty();
    const unsigned int prevFftSize = first ? 0 : m_fftSize;
    const unsigned int prevAWindowSize = first ? 0 : m_aWindowSize;
    const unsigned int prevSWindowSize = first ? 0 : m_sWindowSize;
    const unsigned int prevOutbufSize = first ? 0 : m_outbufSize;

    computeWindowSizes();

    const bool windowsChanged = prevAWindowSize != m_aWindowSize ||
                                prevSWindowSize != m_sWindowSize;

    std::set<unsigned int> sizes;
    if (m_realtime) {
        sizes.insert(m_baseFftSize);
        sizes.insert(m_baseFftSize / 2);
        sizes.insert(m_baseFftSize * 2);
    }
    sizes.insert(m_fftSize);
    sizes.insert(m_aWindowSize);
    sizes.insert(m_sWindowSize);

    if (windowsChanged) {
        for (unsigned int s : sizes) buildWindows(s, false);
        m_aWindow = m_windows[m_aWindowSize];
        m_aFilter = m_sincWindows[m_aWindowSize];
        m_sWindow = m_windows[m_sWindowSize];
        m_sWindowSquared = m_squaredWindows[m_sWindowSize].data();
        if (m_debugLevel > 0) {
            std::cerr << "Window area: " << m_aWindow->getArea()
                      << "; synthesis window area: " << m_sWindow->getArea() << std::endl;
        }
    }

    if (windowsChanged || prevOutbufSize != m_outbufSize) {
        for (ChannelState *c : m_channelStates) delete c;
        m_channelStates.clear();
        for (unsigned int c = 0; c < m_channels; ++c) {
            m_channelStates.push_back(new ChannelState(sizes,
                                                       std::max(m_aWindowSize, m_sWindowSize),
                                                       m_fftSize, m_outbufSize));
        }
    }

    if (!m_realtime && prevFftSize != m_fftSize) {
        delete m_studyFft;
        m_studyFft = nullptr;
        m_studyFft = new FFT(int(m_fftSize), m_debugLevel);
        m_studyFft->prepareFloat();
    }

    if (m_pitchScale != 1.0 || (m_options & OptionPitchStretchFirst) || m_realtime) {
        for (ChannelState *c : m_channelStates) {
            if (c->resampler) continue;
            // Offline the pitch is set once for the whole file: the fixed-ratio filter.
            c->resampler = new Resampler(1, 1, 65536, m_debugLevel,
                                         m_realtime ? Resampler::RatioMayChange : Resampler::RatioFixed);
            const double k = std::ceil(m_increment * m_timeRatio * 2.0 / m_pitchScale);
            unsigned int rbs = std::max(unsigned(float(k)), 16 * m_increment);
            // Live, a raised pitch resamples the input before the stretch, as
            // much as the input ring can take at once (in at most two pieces
            // with mid and side): room for that at any such pitch, so that
            // the audio thread never has to grow it.
            if (m_realtime) rbs = std::max(rbs, c->size() + 4);
            c->setResampleBufferSize(rbs);
        }
    }

    prepareWorkAreas();
    prepareResamplerRatios();

    AudioCurveCalculator::Parameters params{int(m_sampleRate), int(m_fftSize)};

    delete m_phaseResetDetector;
    m_phaseResetDetector = nullptr;
    m_phaseResetDetector = new CompoundAudioCurve(params);
    m_phaseResetDetector->setDetectorType(m_detectorType);

    delete m_silenceDetector;
    m_silenceDetector = nullptr;
    m_silenceDetector = new SilentAudioCurve(params);

    if (!m_realtime) {
        delete m_stretchDetector;
        m_stretchDetector = nullptr;
        if (m_options & OptionUniformStretch) {
            m_stretchDetector = new ConstantAudioCurve(params);
        } else {
            m_stretchDetector = new SpectralDifferenceAudioCurve(params);
        }
    }

    delete m_calculator;
    m_calculator = nullptr;
    m_calculator = new StretchCalculator(m_sampleRate, m_increment,
                                         !(m_options & OptionTransientsIgnored));
    m_calculator->setDebugLevel(m_debugLevel);
    if (m_realtime) m_calculator->setRealtimeWindow(m_aWindowSize, m_fftSize);
    // A new calculator must not forget key frames given before it was built
    // (an announced duration or a larger block rebuilds it).
    if (!m_keyFrameMap.empty()) m_calculator->setKeyFrameMap(m_keyFrameMap);

    if (m_realtime && !m_percussiveHistory) {
        // Sized once, for the increment the stretcher starts with: it must
        // not allocate when a new ratio changes the increment on the audio
        // thread, and the span need only be about right.
        const int chunks = std::max(3, int(std::lrint(0.1 * m_sampleRate / m_increment)));
        m_percussiveHistory = new MovingMedian<double>(chunks, 50.f);
        m_highFrequencyHistory = new MovingMedian<double>(chunks, 50.f);
    }

    m_studyDuration = 0;
    resetStudyRounds();

    // In real time too: the first chunk is centred on the first input
    // sample, so that every input time t comes out at ratio times t plus
    // the half window the stretcher reports as its latency.
    prefillChannels();
}

void MalleoStretcher::Impl::prepareWorkAreas()
{
    const unsigned int channelSize = m_channelStates.empty() ? 0 : m_channelStates[0]->size();
    if (channelSize > m_midSideBufferSize) {
        float *b = allocateAligned<float>(int(channelSize));
        freeAligned(m_midSideBuffer);
        m_midSideBuffer = b;
        m_midSideBufferSize = channelSize;
    }
    if (channelSize / 2 + 1 > m_summedSpectrumSize) {
        const int bins = int(channelSize / 2 + 1);
        double *buffers[5] = {};
        try {
            for (double *&b : buffers) b = allocateAligned<double>(bins);
        } catch (...) {
            for (double *b : buffers) freeAligned(b);
            throw;
        }
        double **owners[5] = { &m_summedSpectrum, &m_binFrequencies, &m_jointMagnitude,
                               &m_jointFrequency, &m_jointEnergy };
        for (int i = 0; i < 5; ++i) {
            freeAligned(*owners[i]);
            *owners[i] = buffers[i];
        }
        m_summedSpectrumSize = channelSize / 2 + 1;
    }
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (unsigned int i = 0; i <= m_fftSize / 2; ++i) {
        // Bin times increment is exact, and so is the division by the
        // power-of-two size: the product with 2 pi is the only rounding.
        m_binFrequencies[i] = (double(i) * double(m_increment) * twoPi) / double(m_fftSize);
    }
}

void MalleoStretcher::Impl::prefillChannels()
{
    if (m_debugLevel > 1) {
        std::cerr << "Not real time mode: prefilling" << std::endl;
    }
    // Resampled before the stretch below a pitch scale of 1, the output
    // would lag by half the synthesis window, less than the latency
    // reported: the difference goes in front (above 1, startSkip drops it).
    const double lag = double(m_aWindowSize / 2) / m_pitchScale - double(m_sWindowSize / 2);
    const int pad = (m_realtime && resamplesBeforeStretch() && lag > 0.0) ? int(std::lrint(lag)) : 0;
    for (ChannelState *c : m_channelStates) {
        c->reset();
        c->inputBuffer->zero(int(m_aWindowSize / 2));
        if (pad > 0) c->outputBuffer->zero(pad);
    }
}

void MalleoStretcher::Impl::reconfigure()
{
    if (!m_realtime) {
        if (m_mode == Studying) {
            calculateStretch();
            m_phaseResetCurve.clear();
            m_stretchCurve.clear();
            m_silentChunks.clear();
            m_onsetOffsets.clear();
            m_studyDuration = 0;
            resetStudyRounds();
        }
        // configure replaces the channel records, which workers still
        // finishing the input of a finished stretch would go on using.
        stopFinishingWorkers();
        configure();
        return;
    }

    const unsigned int prevFftSize = m_fftSize;
    const unsigned int prevAWindowSize = m_aWindowSize;
    const unsigned int prevSWindowSize = m_sWindowSize;
    const unsigned int prevOutbufSize = m_outbufSize;

    computeWindowSizes();

    if (m_aWindowSize != prevAWindowSize || m_sWindowSize != prevSWindowSize) {
        buildWindows(m_aWindowSize, true);
        buildWindows(m_sWindowSize, true);
        m_aWindow = m_windows[m_aWindowSize];
        m_aFilter = m_sincWindows[m_aWindowSize];
        m_sWindow = m_windows[m_sWindowSize];
        m_sWindowSquared = m_squaredWindows[m_sWindowSize].data();
        for (ChannelState *c : m_channelStates) {
            c->setSizes(std::max(m_aWindowSize, m_sWindowSize), m_fftSize);
        }
    }
    prepareWorkAreas();

    if (m_outbufSize != prevOutbufSize && !m_outbufReserved) {
        for (ChannelState *c : m_channelStates) {
            // The ratio changes from the audio thread, often in small steps
            // (a dial being turned): grow at least twofold, so that a sweep
            // reallocates a few times rather than at every step.
            const unsigned int capacity = unsigned(c->outputBuffer->getSize() - 1);
            if (capacity >= m_outbufSize) continue;
            const unsigned int doubled = capacity > 0x3fffffffu ? capacity : 2 * capacity;
            c->setOutbufSize(std::max(m_outbufSize, doubled));
        }
    }

    if (m_pitchScale != 1.0) {
        for (ChannelState *c : m_channelStates) {
            if (c->resampler) continue;
            std::cerr << "WARNING: reconfigure(): resampler construction required in RT mode"
                      << std::endl;
            c->resampler = new Resampler(1, 1, int(m_sWindowSize), m_debugLevel);
            const double k = std::ceil(m_increment * m_timeRatio * 2.0 / m_pitchScale);
            const unsigned int rbs = unsigned(float(k));
            c->setResampleBufferSize(std::max(rbs, 16 * m_increment));
        }
    }

    prepareResamplerRatios();
    m_calculator->setRealtimeWindow(m_aWindowSize, m_fftSize);
    // Nothing taken in yet: start from the half window of silence that fits
    // the new sizes, as a stretcher built with them would.
    if (m_mode == Created) prefillChannels();

    if (m_fftSize != prevFftSize) {
        m_phaseResetDetector->setFftSize(int(m_fftSize));
    }
}

void MalleoStretcher::Impl::prepareResamplerRatios()
{
    // A new resampling ratio may rebuild the resampler's filter, which
    // allocates. Give the ratio now, on the setter's side, so that the steady
    // pulls that follow in real time allocate nothing. Offline the first
    // resampling call sets it, after the channels have been prefilled.
    if (!m_realtime) return;
    const float ratio = float(1.0 / m_pitchScale);
    for (ChannelState *c : m_channelStates) {
        if (!c->resampler) continue;
        const float *src = c->resampleBuffer;
        float *dst = c->resampleBuffer;
        c->resampler->resample(&src, &dst, 0, ratio, false);
    }
}

void MalleoStretcher::Impl::setTimeRatio(double ratio)
{
    if (!m_realtime && (m_mode == Studying || m_mode == Processing)) {
        std::cerr << "MalleoStretcher::Impl::setTimeRatio: Cannot set ratio while studying "
                     "or processing in non-RT mode" << std::endl;
        return;
    }
    // Compared with the request, not with what the size rules made of it:
    // a capped or replaced ratio asked for again is no change.
    if (sameRequest(ratio, m_requestedTimeRatio)) return;
    m_requestedTimeRatio = ratio;
    if (finalBlockIn()) {
        m_requestPending = true;
        return;
    }
    stopFinishingWorkers();
    reconfigure();
}

void MalleoStretcher::Impl::setPitchScale(double scale)
{
    if (!m_realtime && (m_mode == Studying || m_mode == Processing)) {
        std::cerr << "MalleoStretcher::Impl::setPitchScale: Cannot set ratio while studying "
                     "or processing in non-RT mode" << std::endl;
        return;
    }
    if (sameRequest(scale, m_requestedPitchScale)) return;
    m_requestedPitchScale = scale;
    if (finalBlockIn()) {
        m_requestPending = true;
        return;
    }

    const double prevScale = m_pitchScale;
    const bool wasBefore = resamplesBeforeStretch();
    stopFinishingWorkers();

    // A resampler that starts on another side of the stretch, or starts to
    // work at all, begins from silence. Cleared before the reconfigure hands
    // the resamplers their new ratio: that first change of ratio is what
    // skips the filter's initial zeros, and clearing after it would bring
    // them back as extra delay.
    const double newScale = scale > 0.0 ? scale : 1.0; // as the size rules take it
    if (!(m_options & OptionPitchStretchFirst) && newScale != 1.0 &&
        (prevScale == 1.0 ||
         stretcherResamplesBeforeStretch(m_realtime, m_options, newScale) != wasBefore)) {
        for (ChannelState *c : m_channelStates) {
            if (c->resampler) c->resampler->reset();
        }
    }

    reconfigure();
}

void MalleoStretcher::Impl::setPitchOption(Options options)
{
    if (!m_realtime) {
        std::cerr << "MalleoStretcher::Impl::setPitchOption: Pitch option is not used in "
                     "non-RT mode" << std::endl;
        return;
    }
    const Options mask = OptionPitchHigherQuality | OptionPitchStretchFirst;
    const Options previous = m_options;
    m_options = (m_options & ~mask) | (options & mask);
    if (m_options != previous) reconfigure();
}

void MalleoStretcher::Impl::setTransientsOption(Options options)
{
    if (!m_realtime) {
        std::cerr << "MalleoStretcher::Impl::setTransientsOption: Not permissible in "
                     "non-realtime mode" << std::endl;
        return;
    }
    const Options mask = OptionTransientsMidExcluded | OptionTransientsIgnored;
    m_options = (m_options & ~mask) | (options & mask);
    m_calculator->setUseHardPeaks(!(m_options & OptionTransientsIgnored));
}

void MalleoStretcher::Impl::setDetectorOption(Options options)
{
    if (!m_realtime) {
        std::cerr << "MalleoStretcher::Impl::setDetectorOption: Not permissible in "
                     "non-realtime mode" << std::endl;
        return;
    }
    const Options mask = OptionDetectorType0 | OptionDetectorType2;
    m_options = (m_options & ~mask) | (options & mask);
    const int type = (m_options & OptionDetectorType0) ? 0 :
                     (m_options & OptionDetectorType2) ? 2 : 1;
    if (type != m_detectorType) {
        m_detectorType = type;
        m_phaseResetDetector->setDetectorType(type);
    }
}

void MalleoStretcher::Impl::setPhaseOption(Options options)
{
    m_options = (m_options & ~Options(OptionPhaseUnlinked)) | (options & OptionPhaseUnlinked);
}

void MalleoStretcher::Impl::setFormantOption(Options options)
{
    m_options = (m_options & ~Options(OptionFormantPreserving)) |
                (options & OptionFormantPreserving);
}

void MalleoStretcher::Impl::setExpectedInputDuration(unsigned int frames)
{
    if (frames == m_expectedInputDuration) return;
    m_expectedInputDuration = frames;
    if (processingOffline() || finalBlockIn()) return;
    reconfigure();
}

void MalleoStretcher::Impl::setMaxProcessSize(unsigned int frames)
{
    if (frames <= m_maxProcessSize) return;
    m_maxProcessSize = frames;
    if (processingOffline() || finalBlockIn()) return;
    reconfigure();
}

bool MalleoStretcher::Impl::processingOffline() const
{
    // Rebuilding offline now would throw away the input and output in the
    // channels (and pull the records from under the workers), while neither
    // value is needed any more: the plan is made and the output rings grow
    // as blocks need. They take effect at the next reset.
    return !m_realtime && m_mode == Processing;
}

bool MalleoStretcher::Impl::finalBlockIn() const
{
    // Once the final block is in, the rest of the output is being drained:
    // rebuilding would throw away what is not retrieved yet, and the
    // caller's drain would never see the end. A new ratio, pitch scale or
    // limit is kept for the next reset, which reconfigures.
    return m_mode == Finished;
}

void MalleoStretcher::Impl::setFrequencyCutoff(int index, float hertz)
{
    switch (index) {
    case 0: m_cutoffLow = hertz; break;
    case 1: m_cutoffMid = hertz; break;
    case 2: m_cutoffHigh = hertz; break;
    default: break;
    }
}

float MalleoStretcher::Impl::getFrequencyCutoff(int index) const
{
    switch (index) {
    case 0: return m_cutoffLow;
    case 1: return m_cutoffMid;
    case 2: return m_cutoffHigh;
    default: return 0.f;
    }
}

void MalleoStretcher::Impl::setDebugLevel(int level)
{
    m_debugLevel = level;
    if (m_calculator) m_calculator->setDebugLevel(level);
}

int MalleoStretcher::Impl::getLatency() const
{
    if (!m_realtime) return 0;
    return int((m_aWindowSize / 2) / m_pitchScale + 1.0);
}

void MalleoStretcher::Impl::reset()
{
    if (m_threaded) m_threadLock.lock();
    if (m_threaded) stopWorkers();
    m_segments.reset();

    m_deleter.collect(false);

    m_keyFrameMap.clear();
    m_calculator->setKeyFrameMap(std::map<size_t, size_t>());
    // A reset stretcher gives what a new one gives: the drift and the
    // transient of the stream before are no part of the next.
    m_calculator->resetRealtime();
    m_transientAdvance = 0;

    for (ChannelState *c : m_channelStates) c->reset();

    m_mode = Created;

    if (m_phaseResetDetector) m_phaseResetDetector->reset();
    if (m_stretchDetector) m_stretchDetector->reset();
    if (m_silenceDetector) m_silenceDetector->reset();
    if (m_percussiveHistory) m_percussiveHistory->reset();
    if (m_highFrequencyHistory) m_highFrequencyHistory->reset();

    m_studyDuration = 0;
    resetStudyRounds();
    m_silentHistory = 0;

    if (m_threaded) m_threadLock.unlock();

    // Prefills the channels again, in either mode.
    reconfigure();
}

} // namespace Vortel
