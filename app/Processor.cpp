/*
 * Opens audio files for playback or rendering and keeps the real-time stretcher that playback
 * pulls through in step with the settings. open checks the new file's reader and builds its
 * stretcher before the old file is let go. It then swaps the reader, read thread, store format and
 * stretcher in under the process lock. The settings are atomics read with relaxed order. A change
 * of crispness or centre focus builds a new stretcher outside the lock, primes it with audio from
 * before the play position, and swaps it in under the lock. The static helpers map crispness 0..6
 * to stretcher options, for live and for offline use.
 */
#include "ProcessorImpl.h"

#include "FileNameCodec.h"
#include "TempoEstimation.h"

#include "fileio/AudioReadStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/ReadStreamFactory.h"
#include "stretcher/MalleoStretcher.h"
#include "system/Allocators.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QUrl>

#include <cmath>
#include <iostream>
#include <stdexcept>

using Vortel::MalleoStretcher;

namespace TAVO {

namespace {

// Rates and channel counts beyond these come from a damaged or hostile
// header, not from audio: nothing is sized from them. The upper channel
// count is the most the offline stretcher of a save takes.
const int minimumSampleRate = 1000;
const int maximumSampleRate = 768000;
const int maximumChannels = 256;

// Looping is read from this group when any processor but a rendering-only one is made, and written
// back only when a playback processor is destroyed.
const char *const settingsGroup = "General";
const char *const loopingKey = "looping";

}

// On any failure the constructor frees whatever it had already allocated and rethrows, so the
// caller gets either a complete stretcher or an exception.
LiveStretcher::LiveStretcher(int sampleRate, int channelCount, int windowClassIn, bool centreFocusIn,
                             double timeRatio, double pitchScale, int blockFrames) :
    channels(channelCount),
    windowClass(windowClassIn),
    centreFocus(centreFocusIn),
    inputBuffers(nullptr),
    outputPointers(nullptr),
    spareOutput(nullptr),
    spareFrames(blockFrames)
{
    try {
        stretcher.reset(new MalleoStretcher(unsigned(sampleRate), unsigned(channels),
                                            Processor::realtimeOptions(windowClass, centreFocus),
                                            timeRatio, pitchScale));
        // Each process call may then take up to one block of frames, which matches the size of the
        // input buffers below.
        stretcher->setMaxProcessSize(unsigned(blockFrames));
        // Whatever the dials do later, the pull then never allocates.
        stretcher->reserveRealtimeRange(Live::fastestRatio, Live::slowestRatio,
                                        Live::lowestPitch, Live::highestPitch);
        inputBuffers = Vortel::allocateChannelPointers(channels);
        // Every slot is nulled before any is allocated. If one allocation throws, release then
        // frees null pointers for the slots not yet reached, never unset ones.
        for (int c = 0; c < channels; ++c) inputBuffers[c] = nullptr;
        for (int c = 0; c < channels; ++c) inputBuffers[c] = Vortel::allocateAligned<float>(blockFrames);
        outputPointers = Vortel::allocateChannelPointers(channels);
        // Scratch space of spareFrames frames. refreshLiveStretcher points every channel's output
        // here to retrieve and discard surplus output.
        spareOutput = Vortel::allocateAligned<float>(spareFrames);
    } catch (...) {
        release();
        throw;
    }
}

LiveStretcher::~LiveStretcher()
{
    release();
}

// Each pointer is nulled after it is freed, so a second call, such as the destructor after an
// earlier release, frees nothing twice.
void LiveStretcher::release()
{
    if (inputBuffers) {
        for (int c = 0; c < channels; ++c) Vortel::freeAligned(inputBuffers[c]);
        free(inputBuffers);
        inputBuffers = nullptr;
    }
    free(outputPointers);
    outputPointers = nullptr;
    Vortel::freeAligned(spareOutput);
    spareOutput = nullptr;
    stretcher.reset();
}

// The defaults are ratio 1, pitch 1 and crispness 5, with no formant, high-quality pitch or centre
// focus, and nothing playing or looping.
Processor::Impl::Impl(Processor *processor, Processor::Purpose purposeIn) :
    q(processor),
    purpose(purposeIn),
    rebuildCount(0),
    pullFailureReported(false),
    playBlock(0),
    playOffset(0),
    owedFrames(0.0),
    lockWaiters(0),
    playing(false),
    looping(false),
    blockSize(AudioBlockStore::defaultBlockFrames),
    timeRatio(1.0),
    pitchScale(1.0),
    formantPreserved(false),
    crispness(5),
    pitchHighQuality(false),
    centreFocus(false)
{
}

Processor::Impl::~Impl()
{
}

// Settings are read from the atomics at call time. Any std::exception, bad_alloc included, is
// printed and turned into a null return, which callers take as keeping the stretcher they have.
std::unique_ptr<LiveStretcher> Processor::Impl::buildLive(int sampleRate, int channels)
{
    try {
        return std::make_unique<LiveStretcher>(sampleRate, channels,
                                               windowClassFor(crispness.load(std::memory_order_relaxed)),
                                               centreFocus.load(std::memory_order_relaxed),
                                               Live::stretcherRatio(timeRatio.load(std::memory_order_relaxed)),
                                               pitchScale.load(std::memory_order_relaxed), blockSize);
    } catch (const std::exception &e) {
        // The stretcher in use stays; one line per refused setting.
        std::cerr << "Processor: cannot build the playback stretcher: " << e.what() << std::endl;
        return nullptr;
    }
}

void Processor::Impl::refreshLiveStretcher()
{
    int sampleRate = 0, channels = 0;
    int64_t from = 0;
    {
        ProcessLocker locker(*this);
        if (!live) return;
        // Only the window class and centre focus are fixed at construction, so only they call for
        // a new stretcher. Crispness 2 to 3 keeps window class 1, so it returns here with nothing
        // rebuilt.
        if (live->windowClass == windowClassFor(crispness.load(std::memory_order_relaxed)) &&
            live->centreFocus == centreFocus.load(std::memory_order_relaxed)) {
            return;
        }
        sampleRate = store.sampleRate.load(std::memory_order_relaxed);
        channels = live->channels;
        from = playFrame();
    }
    // Building allocates and takes the transform planner's lock, which a save
    // building its own stretcher may hold: neither belongs in the device's
    // callback. So it happens here, the pull only ever meets a finished
    // stretcher, and the old one is freed here too.
    std::unique_ptr<LiveStretcher> replacement = buildLive(sampleRate, channels);
    if (!replacement) return;
    Processor::applyRealtimeOptions(replacement->stretcher.get(), crispness.load(std::memory_order_relaxed),
                                    formantPreserved.load(std::memory_order_relaxed),
                                    pitchHighQuality.load(std::memory_order_relaxed));
    // A new stretcher starts empty: put in as it is, it would be silent for
    // as long as it takes to fill its window. It hears what the one in use
    // heard last, up to the play position, here where that costs no period.
    const int64_t primeFrames = 4 * int64_t(blockSize);
    feedReplacement(*replacement, std::max<int64_t>(0, from - primeFrames), from);
    {
        ProcessLocker locker(*this);
        if (!live || live->channels != channels ||
            store.sampleRate.load(std::memory_order_relaxed) != sampleRate) {
            return; // another file came meanwhile, with a stretcher of its own
        }
        // The pull went on meanwhile: the few frames it fed since, too. A
        // jump or a wrap meanwhile starts the replacement afresh instead, as
        // the jump did the old one.
        const int64_t now = playFrame();
        // The play position moving back, or more than 8 blocks forward, means a jump or a wrap. A
        // block missing from the store is treated the same way: the replacement is reset rather
        // than fed the gap.
        if (now < from || now - from > 8 * int64_t(blockSize) ||
            !feedReplacement(*replacement, from, now)) {
            replacement->stretcher->reset();
        } else {
            // Keep as much output as the old one had waiting, which ends
            // where the old one's would: the rest was heard already.
            const int waiting = std::max(0, live->stretcher->available());
            // If the old stretcher had 300 frames waiting and the replacement has 1000, 700 are
            // retrieved into the spare buffer and dropped, in chunks of at most spareFrames.
            int extra = replacement->stretcher->available() - waiting;
            while (extra > 0) {
                const int m = std::min(extra, replacement->spareFrames);
                for (int c = 0; c < replacement->channels; ++c) {
                    replacement->outputPointers[c] = replacement->spareOutput;
                }
                const int got = int(replacement->stretcher->retrieve(replacement->outputPointers, unsigned(m)));
                // Stops if the stretcher gives nothing, so the loop cannot spin while extra stays
                // above 0.
                if (got <= 0) break;
                extra -= got;
            }
        }
        // After the swap, replacement holds the old stretcher. It is freed when the function
        // returns, after the lock is released.
        live.swap(replacement);
    }
    rebuildCount.fetch_add(1, std::memory_order_relaxed);
}

// Feeds store frames fromFrame..toFrame to the replacement one block at a time, de-interleaving
// into its input buffers. Only the first min(replacement, store) channels are fed, so a 6-channel
// file feeds a 2-channel stretcher its first two. Returns false as soon as a block is missing or
// yields no frames.
bool Processor::Impl::feedReplacement(LiveStretcher &replacement, int64_t fromFrame, int64_t toFrame)
{
    const int storeChannels = store.channelCount.load(std::memory_order_relaxed);
    const int fed = std::min(replacement.channels, storeChannels);
    int64_t frame = fromFrame;
    while (frame < toFrame) {
        const int block = int(frame / blockSize);
        const int offset = int(frame % blockSize);
        int frames = 0;
        const bool found = store.withBlock(block, [&](const float *data, int inBlock) {
            // The copy stops at the end of the block or at toFrame, whichever comes first. A run
            // that crosses a block boundary is fed in two passes of the loop.
            frames = int(std::min<int64_t>(inBlock - offset, toFrame - frame));
            for (int c = 0; c < fed; ++c) {
                float *in = replacement.inputBuffers[c];
                // Store data is interleaved: frame f of channel c is at (offset + f) *
                // storeChannels + c.
                const float *from = data + size_t(offset) * size_t(storeChannels) + size_t(c);
                for (int f = 0; f < frames; ++f) in[f] = from[size_t(f) * size_t(storeChannels)];
            }
        });
        if (!found || frames <= 0) return false;
        replacement.stretcher->process(replacement.inputBuffers, unsigned(frames), false);
        frame += frames;
    }
    return true;
}

int64_t Processor::Impl::playFrame() const
{
    // Block 3 with 1024-frame blocks and offset 100 gives frame 3172.
    return int64_t(playBlock.load(std::memory_order_relaxed)) * blockSize + playOffset;
}

// Resets the offset, the owed frames and the stretcher along with the block, so that output
// buffered for the old position is not heard at the new one.
void Processor::Impl::jumpTo(int block)
{
    ProcessLocker locker(*this);
    playBlock.store(block, std::memory_order_relaxed);
    playOffset = 0;
    owedFrames = 0.0;
    if (live) live->stretcher->reset();
}

void Processor::Impl::clearStoreUnderProcessLock()
{
    ProcessLocker locker(*this);
    store.clear();
}

void Processor::Impl::stopReading()
{
    // The thread is asked to stop and is waited for before it is destroyed.
    if (readThread) {
        readThread->stop();
        readThread->wait();
        readThread.reset();
    }
}

Processor::Processor(Purpose purpose) :
    m_d(new Impl(this, purpose))
{
    // A rendering-only processor ignores the stored looping setting and keeps looping false.
    if (purpose == Purpose::RenderingOnly) return;
    QSettings settings;
    settings.beginGroup(settingsGroup);
    m_d->looping.store(settings.value(loopingKey, false).toBool(), std::memory_order_relaxed);
    settings.endGroup();
}

Processor::~Processor()
{
    if (m_d->purpose == Purpose::Playback) {
        QSettings settings;
        settings.beginGroup(settingsGroup);
        settings.setValue(loopingKey, m_d->looping.load(std::memory_order_relaxed));
        settings.endGroup();
    }
    m_d->stopReading();
    m_d->readStream.reset();
    // The store is cleared and the stretcher taken out under the process lock. The stretcher is
    // freed on return, outside the lock.
    std::unique_ptr<LiveStretcher> old;
    {
        ProcessLocker locker(*m_d);
        m_d->store.clear();
        old.swap(m_d->live);
    }
}

void Processor::open(QString path)
{
    // The new file's reader is made while the old one still reads: a file
    // that fails to open leaves the file in hand whole, its reading, its
    // name and its stretcher untouched.
    if (!QFileInfo::exists(path)) {
        // A path that does not exist as given is tried as a URL, and a local-file URL is turned
        // into its file path.
        const QUrl url(path);
        if (url.isLocalFile()) path = FileNameCodec::localFile(url);
    }

    std::unique_ptr<Vortel::AudioReadStream> reader(Vortel::ReadStreamFactory::createForFile(path));
    // A null reader or one that reports no channels is refused as an unknown format.
    if (!reader || reader->getChannelCount() == 0) {
        throw Vortel::InvalidFileFormat(path, "unknown audio format");
    }
    const size_t rate = reader->getSampleRate();
    const size_t channels = reader->getChannelCount();
    // Refused before anything is sized from them, so a file with a rate of 0 or a huge channel
    // count never builds a stretcher.
    if (rate < size_t(minimumSampleRate) || rate > size_t(maximumSampleRate)) {
        throw Vortel::InvalidFileFormat(path, QString("unsupported sample rate %1 Hz").arg(qulonglong(rate)));
    }
    if (channels > size_t(maximumChannels)) {
        throw Vortel::InvalidFileFormat(path, QString("unsupported channel count %1").arg(qulonglong(channels)));
    }

    // Everything the new file needs is made before the old one is let go,
    // so a refusal leaves the previous file playable.
    std::unique_ptr<LiveStretcher> live;
    try {
        if (m_d->purpose == Purpose::Playback) {
            // The playback stretcher has at most 2 channels, whatever the file has.
            // feedReplacement and the store still keep the file's own channel count.
            live = std::make_unique<LiveStretcher>(int(rate), std::min(int(channels), 2),
                                                   windowClassFor(getCrispness()), getCentreFocus(),
                                                   Live::stretcherRatio(getTimeRatio()), getPitchScale(),
                                                   m_d->blockSize);
        }
    } catch (const std::bad_alloc &) {
        // Running out of memory is reported as such. Any other stretcher failure is reported
        // against the file.
        throw Vortel::InsufficientMemory("playback buffers");
    } catch (const std::exception &e) {
        throw Vortel::InvalidFileFormat(path, QString::fromLocal8Bit(e.what()));
    }
    // Made now but started only under the lock below, once the store has been cleared and holds
    // the new format.
    std::unique_ptr<FileReadThread> thread(new FileReadThread(m_d.get(), &m_d->store, reader.get()));

    // Only now is the old file let go: its reader stops at its next block.
    m_d->stopReading();
    m_d->readStream.reset();
    // From here on the old file is gone. Any failure before this point left it untouched.
    m_d->clearStoreUnderProcessLock();
    {
        ProcessLocker locker(*m_d);
        m_d->store.sampleRate.store(int(rate), std::memory_order_relaxed);
        m_d->store.channelCount.store(int(channels), std::memory_order_relaxed);
        live.swap(m_d->live);
        m_d->rebuildCount.store(0, std::memory_order_relaxed);
        m_d->readStream = std::move(reader);
        m_d->readThread = std::move(thread);
        // Started while the lock is still held, so the read thread cannot touch the store until
        // its format and the play position have been set.
        m_d->readThread->start();
        m_d->fileName = path;
        m_d->fileFrameCount = m_d->readStream->getFrameCount();
        m_d->playBlock.store(0, std::memory_order_relaxed);
        m_d->playOffset = 0;
        m_d->owedFrames = 0.0;
    }
    // `live` now holds the previous file's stretcher, freed here.
}

// Maps the read thread's state to a status. With no thread, or a state not listed, the status is
// StatusNoReader.
int Processor::getStatus()
{
    if (!m_d->readThread) return StatusNoReader;
    switch (m_d->readThread->status.load(std::memory_order_relaxed)) {
    case FileReadThread::Reading: return StatusReading;
    case FileReadThread::Finished: return StatusReady;
    case FileReadThread::StopRequested: return StatusStopped;
    case FileReadThread::OutOfMemory: return StatusTooLarge;
    default: return StatusNoReader;
    }
}

QString Processor::getFileName() const { return m_d->fileName; }

QString Processor::getReadFailure() const
{
    return m_d->readThread ? m_d->readThread->failure() : QString();
}

int Processor::getSampleRate() const { return m_d->store.sampleRate.load(std::memory_order_relaxed); }
int Processor::getChannelCount() const { return m_d->store.channelCount.load(std::memory_order_relaxed); }
int Processor::getBlockSize() const { return m_d->blockSize; }
int Processor::getPlayBlock() const { return m_d->playBlock.load(std::memory_order_relaxed); }
int Processor::getBlockCount() { return m_d->store.getBlockCount(); }
int64_t Processor::getTotalFrames() { return m_d->store.getTotalFrames(); }
int64_t Processor::getFileFrameCount() const { return m_d->fileFrameCount; }
const AudioBlockStore &Processor::getStore() const { return m_d->store; }

double Processor::getTimeRatio() const { return m_d->timeRatio.load(std::memory_order_relaxed); }
void Processor::setTimeRatio(double ratio) { m_d->timeRatio.store(ratio, std::memory_order_relaxed); }
double Processor::getPitchScale() const { return m_d->pitchScale.load(std::memory_order_relaxed); }
void Processor::setPitchScale(double scale) { m_d->pitchScale.store(scale, std::memory_order_relaxed); }
bool Processor::getFormantPreserved() const { return m_d->formantPreserved.load(std::memory_order_relaxed); }
void Processor::setFormantPreserved(bool preserved) { m_d->formantPreserved.store(preserved, std::memory_order_relaxed); }
bool Processor::getCentreFocus() const { return m_d->centreFocus.load(std::memory_order_relaxed); }

// Centre focus is fixed when a stretcher is built, so a change rebuilds the playback stretcher at
// once.
void Processor::setCentreFocus(bool centreFocus)
{
    m_d->centreFocus.store(centreFocus, std::memory_order_relaxed);
    m_d->refreshLiveStretcher();
}

int Processor::getCrispness() const { return m_d->crispness.load(std::memory_order_relaxed); }

// Rebuilds the playback stretcher only when the new crispness maps to a different window class.
void Processor::setCrispness(int crispness)
{
    m_d->crispness.store(crispness, std::memory_order_relaxed);
    m_d->refreshLiveStretcher();
}

bool Processor::getPitchHighQuality() const { return m_d->pitchHighQuality.load(std::memory_order_relaxed); }
void Processor::setPitchHighQuality(bool highQuality) { m_d->pitchHighQuality.store(highQuality, std::memory_order_relaxed); }
bool Processor::isPlaying() const { return m_d->playing.load(std::memory_order_relaxed); }
void Processor::setPlaying(bool playing) { m_d->playing.store(playing, std::memory_order_relaxed); }
bool Processor::isLooping() const { return m_d->looping.load(std::memory_order_relaxed); }
void Processor::setLooping(bool looping) { m_d->looping.store(looping, std::memory_order_relaxed); }

int Processor::getStretcherRebuildCount() const { return m_d->rebuildCount.load(std::memory_order_relaxed); }

void Processor::play()
{
    m_d->playing.store(true, std::memory_order_relaxed);
}

// Also drops the stretcher's buffered output, so playing again starts from the play position
// rather than from stale output.
void Processor::pause()
{
    m_d->playing.store(false, std::memory_order_relaxed);
    ProcessLocker locker(*m_d);
    if (m_d->live) m_d->live->stretcher->reset();
}

void Processor::rewind()
{
    m_d->jumpTo(0);
}

void Processor::togglePlay()
{
    m_d->playing.store(!m_d->playing.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void Processor::toggleLoop()
{
    m_d->looping.store(!m_d->looping.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// The proportion is clamped to 0..1 and scaled by the number of blocks read so far. Half of 200
// blocks gives block 100.
void Processor::jumpToProportion(float proportion)
{
    // NaN fails both comparisons and so lands on 0 too.
    float p = 0.f;
    if (proportion > 0.f) p = proportion < 1.f ? proportion : 1.f;
    int block = 0;
    {
        QMutexLocker locker(&m_d->store.mutex);
        block = int(float(m_d->store.blocks.size()) * p);
    }
    m_d->jumpTo(block);
}

bool Processor::estimateTempo(float *estimate, float *loopTempo, std::set<float> *candidates)
{
    // The estimate is told whether the whole file has been read. The result is always true.
    estimateStoreTempo(m_d->store, getStatus() == StatusReady, estimate, loopTempo, candidates);
    return true;
}

// Crispness 6 gives the short window (class 0), 0 and 1 give the long one (class 2), and every
// other value the standard one (class 1). realtimeOptions reads the class the same way.
int Processor::windowClassFor(int crispness)
{
    if (crispness == 6) return 0;
    if (crispness == 0 || crispness == 1) return 2;
    return 1;
}

uint32_t Processor::realtimeOptions(int windowClass, bool centreFocus)
{
    // Every real-time stretcher starts from real-time mode with unlinked phase. Only the window
    // and centre focus are added here, and the rest is set afterwards by applyRealtimeOptions.
    uint32_t options = MalleoStretcher::OptionRealtimeMode | MalleoStretcher::OptionPhaseUnlinked;
    if (windowClass == 0) options |= MalleoStretcher::OptionWindowShort;
    if (windowClass == 2) options |= MalleoStretcher::OptionWindowLong;
    if (centreFocus) options |= MalleoStretcher::OptionCenterFocus;
    return options;
}

uint32_t Processor::offlineOptions(int crispness, bool formantPreserved, bool centreFocus)
{
    // Offline stretching always uses uniform stretch, with options chosen per crispness. Crispness
    // 5 and any value outside 0..6 add nothing beyond formant and centre focus.
    uint32_t options = MalleoStretcher::OptionUniformStretch;
    if (formantPreserved) options |= MalleoStretcher::OptionFormantPreserving;
    if (centreFocus) options |= MalleoStretcher::OptionCenterFocus;
    switch (crispness) {
    case 0:
        options |= MalleoStretcher::OptionWindowLong | MalleoStretcher::OptionPhaseUnlinked |
                   MalleoStretcher::OptionTransientsIgnored;
        break;
    case 1:
        options |= MalleoStretcher::OptionWindowLong | MalleoStretcher::OptionPhaseUnlinked |
                   MalleoStretcher::OptionDetectorType2;
        break;
    case 2:
        options |= MalleoStretcher::OptionPhaseUnlinked | MalleoStretcher::OptionTransientsIgnored;
        break;
    case 3: options |= MalleoStretcher::OptionTransientsIgnored; break;
    case 4: options |= MalleoStretcher::OptionTransientsMidExcluded; break;
    case 6: options |= MalleoStretcher::OptionWindowShort | MalleoStretcher::OptionPhaseUnlinked; break;
    default: break;
    }
    return options;
}

void Processor::applyRealtimeOptions(MalleoStretcher *stretcher, int crispness,
                                     bool formantPreserved, bool pitchHighQuality)
{
    stretcher->setFormantOption(formantPreserved ? MalleoStretcher::Options(MalleoStretcher::OptionFormantPreserving) : 0u);
    stretcher->setPitchOption(pitchHighQuality ? MalleoStretcher::Options(MalleoStretcher::OptionPitchHigherQuality) : 0u);
    // Formant and pitch quality are applied for any crispness. For a crispness outside 0..6 the
    // transients, phase and detector options are left as the stretcher has them.
    if (crispness < 0 || crispness > 6) return;
    static const MalleoStretcher::Options transients[7] = {
        MalleoStretcher::OptionTransientsIgnored, 0, MalleoStretcher::OptionTransientsIgnored,
        MalleoStretcher::OptionTransientsIgnored, MalleoStretcher::OptionTransientsMidExcluded, 0, 0
    };
    static const MalleoStretcher::Options phase[7] = {
        MalleoStretcher::OptionPhaseUnlinked, MalleoStretcher::OptionPhaseUnlinked,
        MalleoStretcher::OptionPhaseUnlinked, 0, 0, 0, MalleoStretcher::OptionPhaseUnlinked
    };
    static const MalleoStretcher::Options detector[7] = {
        0, MalleoStretcher::OptionDetectorType2, 0, 0, 0, 0, 0
    };
    // Each table is indexed by crispness. Crispness 4 gives mid-excluded transients, linked phase
    // and the default detector.
    stretcher->setTransientsOption(transients[crispness]);
    stretcher->setPhaseOption(phase[crispness]);
    stretcher->setDetectorOption(detector[crispness]);
}

int Processor::getSourceSampleRate() const { return m_d->store.sampleRate.load(std::memory_order_relaxed); }
int Processor::getSourceChannelCount() const { return m_d->store.channelCount.load(std::memory_order_relaxed); }
// Reports no source latency. The three target setters and setOutputLevels ignore their arguments.
int Processor::getSourceLatency() const { return 0; }
void Processor::setTargetBlockSize(int) {}
void Processor::setTargetSampleRate(int) {}
void Processor::setTargetPlayLatency(int) {}
void Processor::setOutputLevels(float, float) {}

// Hands the device's request straight to the pull, which reads the play position and the stretcher
// under the process lock.
void Processor::fillPlaybackBuffers(int count, float *const *buffers, int bufferCount)
{
    m_d->pull(count, buffers, bufferCount);
}

}
