#pragma once

// Private to the stretcher's sources: the implementation object behind
// MalleoStretcher, its per-channel records and its worker thread.

#include "MalleoStretcher.h"

#include "system/Condition.h"
#include "system/Mutex.h"
#include "dsp/RingBuffer.h"
#include "dsp/DeferredDeleter.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Vortel {

template <typename T> class Window;
template <typename T> class SincWindow;
class FFT;
class CompoundAudioCurve;
class SilentAudioCurve;
class AudioCurveCalculator;
class StretchCalculator;
class Barrier;
template <typename T> class MovingMedian;

class MalleoStretcher::Impl {
public:
    Impl(unsigned int sampleRate, unsigned int channels, Options options,
         double initialTimeRatio, double initialPitchScale);
    ~Impl();
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    void reset();

    void setTimeRatio(double ratio);
    void setPitchScale(double scale);
    // A request made after the final block, which waits for the next reset,
    // is reported as the value from then on.
    double getTimeRatio() const { return m_requestPending ? m_requestedTimeRatio : m_timeRatio; }
    double getPitchScale() const { return m_requestPending ? m_requestedPitchScale : m_pitchScale; }

    int getLatency() const;

    void setTransientsOption(Options options);
    void setDetectorOption(Options options);
    void setPhaseOption(Options options);
    void setFormantOption(Options options);
    void setPitchOption(Options options);

    void setExpectedInputDuration(unsigned int frames);
    void setMaxProcessSize(unsigned int frames);
    void reserveRealtimeRange(double minRatio, double maxRatio, double minPitch, double maxPitch);
    void setKeyFrameMap(const std::map<unsigned int, unsigned int> &mapping);

    void study(const float *const *input, unsigned int frames, bool final);
    void calculateStretch();

    unsigned int getSamplesRequired() const;
    void process(const float *const *input, unsigned int frames, bool final);
    int available();
    unsigned int retrieve(float *const *output, unsigned int frames);

    float getFrequencyCutoff(int index) const;
    void setFrequencyCutoff(int index, float hertz);

    unsigned int getInputIncrement() const { return m_increment; }
    std::vector<int> getOutputIncrements() const;
    std::vector<float> getPhaseResetCurve() const;
    std::vector<int> getPeakChunks() const;

    unsigned int getChannelCount() const { return m_channels; }
    double getEffectiveRatio() const { return m_timeRatio * m_pitchScale; }

    void setDebugLevel(int level);
    static void setDefaultDebugLevel(int level) { m_defaultDebugLevel = level; }

    // Built with parameters it cannot serve: nothing was set up, and the
    // public class answers every call as a stretcher with nothing to do.
    bool inert() const { return m_inert; }

    class ChannelState;
    class ProcessThread;
    class OfflineSegments;
    class StudySpectra;

    enum Mode { Created = 0, Studying = 1, Processing = 2, Finished = 3 };

private:
    // Set-up (MalleoStretcherImpl.cpp)
    void computeWindowSizes();
    bool resamplesBeforeStretch() const;
    void configure();
    void reconfigure();
    void buildWindows(unsigned int size, bool warn);
    void prefillChannels();
    void prepareWorkAreas();
    // Frees every channel record, curve, window and buffer: the destructor's
    // work, and a failed constructor's.
    void releaseAll();
    // Abandons, joins and deletes the workers; m_threadLock is held.
    void stopWorkers();
    // Offline and threaded only: stops the workers under m_threadLock before
    // a setter changes what they read.
    void stopFinishingWorkers();
    // Ends the study's rounds and drops their input (set-up, reset).
    void resetStudyRounds();
    bool processingOffline() const;
    // True once the final block is in; the caller's new request then waits.
    bool finalBlockIn() const;
    void prepareResamplerRatios();

    // Study (MalleoStretcherStudy.cpp)
    void foldIntoFft(float *work, float *temp) const;
    // Where an onset lies in a window of raw input: samples from the
    // window's centre to the first sample of the sharpest rise in its later
    // half (the half that new input enters).
    static int onsetOffset(const float *window, int windowSize);
    // The same over the `count` samples after `before`: how many samples
    // after it the onset begins, less one.
    static int onsetAfter(const float *before, int count, float *largestStep = nullptr);
    // The onset curves, silence and onset offset of the next studied chunk,
    // from its magnitudes; its raw window is given, or read from the front
    // of the first channel's input ring (`got` samples of it).
    void recordStudiedChunk(const float *magnitudes, const float *window, int got);
    // The same with the chunk's onset curve values given.
    void recordStudiedValues(float phaseReset, float stretch, const float *magnitudes, const float *window,
                             int got);
    // With threads: takes the study's input for rounds of whole windows on
    // several threads; false where the study's own loop is to take `feed`
    // (this call's input, or what the rounds left at the end).
    bool studyInRounds(const float *mono, unsigned int frames, bool final, const float *&feed,
                       unsigned int &feedFrames);
    // Moves each transient of the plan to its ideal output time.
    void alignTransients(std::vector<int> &increments) const;
    // For each chunk of the plan, where the window holds the attack of the
    // transient before it, if that chunk's frame could not put it inside
    // itself (StretchCalculator::attackToTakeOut); noAttackGap for the others.
    std::vector<int> planAttackGaps(const std::vector<int> &increments) const;
    // Takes the attack round window index `onset` out of a chunk's analysis
    // input, fading the input out before it and in after it.
    void takeOutAttack(float *window, int onset) const;
    // How long the attack at window index `onset` lasts, in samples, from
    // the calculator's attack lead to its longest attack.
    int attackLength(const float *window, int onset) const;
    static const int noAttackGap;

    // Chunk processing (MalleoStretcherProcess.cpp)
    void analyseChunk(unsigned int channel);
    // With more than one channel, between analysis and modification: each
    // channel measures its bins' phase deviations (into its phaseError),
    // then, once every channel has, shareAnalyses combines them into the
    // joint spectrum that the channels' phase advances are taken from.
    void measureChunk(unsigned int channel);
    void shareAnalyses();
    void modifyChunk(unsigned int channel, unsigned int outputIncrement, bool phaseReset);
    void formantShiftChunk(unsigned int channel);
    void synthesiseChunk(unsigned int channel, unsigned int shiftIncrement);
    bool getIncrements(unsigned int channel, int &phaseIncrement, int &shiftIncrement,
                       bool &phaseReset);

    // Level through phase modification (MalleoStretcherLevel.cpp): moved
    // phases spread a frame of noise over its whole length, and the
    // synthesis window then cuts away the energy that moved to the frame's
    // ends. windowAnalysedFrame applies the analysis window to floatWork and
    // notes how much of the windowed input the synthesis window passes.
    // takeSynthesisedFrame brings the inverse transform's output (with the
    // window's length) into floatWork, centred, and returns the gain that
    // makes the window pass as much of it (1 for a frame left alone);
    // addSynthesisedFrame raises floatWork by that gain, windows it and adds
    // it into the accumulator, and (where the transform is the synthesis
    // window's length) the window into the window accumulator.
    void windowAnalysedFrame(unsigned int channel);
    float takeSynthesisedFrame(unsigned int channel, const float *frame);
    void addSynthesisedFrame(unsigned int channel, float gain);
    // The overlap-add is normalised for frames that add up in phase; frames
    // that do not (noise squeezed, whose neighbours come from input further
    // apart than they overlap) add up in power and come out lower the more
    // they overlap. addSynthesisedFrame also notes each frame's windowed
    // power, which tells the two apart; balanceIncoherentLevel raises the
    // finished head of the accumulator (count samples, normalised) by what
    // an incoherent part lost; its sums move on with the accumulator.
    void balanceIncoherentLevel(unsigned int channel, int count);
    bool balancesOverlap() const;

    // Output (MalleoStretcherOutput.cpp)
    unsigned int consumeChannel(unsigned int channel, const float *const *input,
                                unsigned int offset, unsigned int samples, bool final);
    void prepareMidSide(bool side, const float *const *input, unsigned int offset,
                        unsigned int count, float *out) const;
    bool testInbufReadSpace(unsigned int channel);
    bool processChunkForChannel(unsigned int channel, unsigned int phaseIncrement,
                                unsigned int shiftIncrement, bool phaseReset);
    void writeChunk(unsigned int channel, unsigned int shiftIncrement, bool last);
    // Grows the channel's output ring (rarely: it allocates) until it has
    // room for that many more frames.
    void makeOutputRoom(unsigned int channel, int needed);
    unsigned int startSkip() const;
    void writeOutput(RingBuffer<float> &to, const float *from, unsigned int qty,
                     unsigned int &outCount, unsigned int theoreticalOut);

    // Driver (MalleoStretcherDriver.cpp)
    void processChunks(unsigned int channel, bool &any, bool &last);
    // Unthreaded offline with more than one channel: one chunk of every
    // channel at a time, as long as every channel has one.
    void processChunksTogether(bool &any, bool &last);
    // Takes the channel's next chunk from its input ring and analyses it
    // (nothing once it drains).
    void readChunk(unsigned int channel);
    // The rest of the chunk: increments, modification, synthesis, output.
    bool finishChunk(unsigned int channel);
    // A worker's channel has been analysed: waits for the other channels'
    // workers, the last of which shares the analyses. False when abandoned.
    bool meetOtherChannels();
    bool inputRoomForLeftovers(unsigned int samples) const;
    void signalRoomIfWanted(unsigned int channel);
    void processOverlongIncrement(unsigned int channel, int phaseIncrement,
                                  int shiftIncrement, bool phaseReset, bool &last);

    // Real time (MalleoStretcherRealtime.cpp)
    bool processOneChunk();
    void calculateIncrements(int &phaseIncrement, int &shiftIncrement, bool &phaseReset);
    // Whether the chunk just given to the onset curve stands out from the
    // recent past enough to reset phases; records the chunk in the history.
    bool confirmOnset();
    // Where in the window of the chunk just analysed its onset lies
    // (onsetOffset), from the input rings; uses the mid/side work area.
    int transientOnset();
    // Writes out that many more frames of what the accumulator holds before
    // the next frame is added, which moves that frame later.
    void advanceOutput(unsigned int channel, int frames);

    unsigned int m_sampleRate;
    unsigned int m_channels;
    // The ratio and pitch scale in use: the requested ones, or what the size
    // rules made of them (1.0 for a bad value, a ratio capped to what the
    // sizes can serve).
    double m_timeRatio;
    double m_pitchScale;
    // What the caller asked for last: the sizes are computed from these, a
    // setter given the same value again changes nothing, and after the final
    // block a new request waits here for the next reset.
    double m_requestedTimeRatio;
    double m_requestedPitchScale;
    // The requests whose adjustment (bad value, capped ratio) was last
    // reported, so that each is reported once.
    double m_reportedTimeRatio;
    double m_reportedPitchScale;
    bool m_haveReported;
    // A request waits for the next reset (see finalBlockIn).
    bool m_requestPending;
    unsigned int m_fftSize;
    unsigned int m_aWindowSize;
    unsigned int m_sWindowSize;
    unsigned int m_increment;
    unsigned int m_outbufSize;
    unsigned int m_maxProcessSize;
    unsigned int m_expectedInputDuration;
    bool m_threaded;
    bool m_threadsWanted = false;
    bool m_realtime;
    // Changed by the caller's option setters between calls while the workers
    // of an offline render read them: atomic, so neither side sees a torn value.
    std::atomic<Options> m_options;
    int m_debugLevel;
    Mode m_mode;

    std::map<unsigned int, Window<float> *> m_windows;
    std::map<unsigned int, SincWindow<float> *> m_sincWindows;
    Window<float> *m_aWindow;
    SincWindow<float> *m_aFilter;
    Window<float> *m_sWindow;
    // Each window squared, for the level balance's measures (which square
    // the synthesis window at every frame otherwise), and the synthesis
    // window's.
    std::map<unsigned int, std::vector<float>> m_squaredWindows;
    const float *m_sWindowSquared = nullptr;
    FFT *m_studyFft;

    Condition m_spaceCondition;
    Mutex m_threadLock;
    std::set<ProcessThread *> m_threads;

    unsigned int m_studyDuration;
    int m_detectorType;
    std::vector<float> m_phaseResetCurve;
    std::vector<float> m_stretchCurve;
    std::vector<bool> m_silentChunks;
    // Per studied chunk that may hold an onset: where in the window it lies
    // (onsetOffset); 0 for the others.
    std::vector<int> m_onsetOffsets;
    // Per planned chunk: planAttackGaps, as long as the plan.
    std::vector<int> m_attackGaps;
    int m_silentHistory;
    // Real time: the frames to write before the next frame (a transient
    // put on time).
    int m_transientAdvance;

    std::vector<ChannelState *> m_channelStates;
    std::vector<int> m_outputIncrements;
    mutable RingBuffer<int> m_recentIncrements;
    mutable RingBuffer<float> m_recentPhaseResetValues;
    DeferredDeleter<RingBuffer<float>> m_deleter;

    CompoundAudioCurve *m_phaseResetDetector;
    AudioCurveCalculator *m_stretchDetector;
    SilentAudioCurve *m_silenceDetector;
    StretchCalculator *m_calculator;
    // Real time only: medians over about the last 100 ms of the onset
    // curve's percussive and high-frequency parts, which a chunk must stand
    // out from to reset its phases (a noise floor keeps making both).
    // Built at set-up, cleared by reset.
    MovingMedian<double> *m_percussiveHistory;
    MovingMedian<double> *m_highFrequencyHistory;
    // The key frames given by the caller, kept so that a rebuilt calculator
    // gets them too.
    std::map<size_t, size_t> m_keyFrameMap;

    std::atomic<float> m_cutoffLow;
    std::atomic<float> m_cutoffMid;
    std::atomic<float> m_cutoffHigh;
    unsigned int m_baseFftSize;
    // Real time, after reserveRealtimeRange: the output rings were sized for
    // the whole range, and reconfigure leaves them be.
    bool m_outbufReserved = false;
    float m_rateFactor;

    // Work areas owned by the object so that no processing step allocates:
    // the per-call consumed counts, the mid/side conversion of one block,
    // the summed spectrum of a real-time chunk and the study's fold buffer.
    std::vector<unsigned int> m_consumed;
    // Threaded: per channel, the frames that process() still has to put into
    // that channel's input ring while it waits for room (0 when none), so
    // that a worker can wake it while the worker still has input in hand.
    std::unique_ptr<std::atomic<unsigned int>[]> m_roomWanted;
    float *m_midSideBuffer;
    unsigned int m_midSideBufferSize;
    double *m_summedSpectrum;
    unsigned int m_summedSpectrumSize;
    // Expected phase advance of every bin over one input increment,
    // i increment 2 pi / fftSize; as long as m_summedSpectrum.
    double *m_binFrequencies;
    // The joint spectrum of a chunk of every channel (shareAnalyses): the
    // sum of the magnitudes, each bin's measured advance over one input
    // increment (the channels' measurements weighted by their energies),
    // and the sum of the energies. As long as m_summedSpectrum.
    double *m_jointMagnitude;
    double *m_jointFrequency;
    double *m_jointEnergy;
    // Without workers: the output increment and phase reset that channel
    // 0's joint offsets were last formed for in the current chunk (-1: none
    // since shareAnalyses), so that the other channels, whose offsets are
    // the same by construction, copy them instead of forming them again.
    long m_jointOffsetIncrement;
    bool m_jointOffsetReset;
    // Offline with workers and more than one channel: where the workers
    // meet at each chunk. Made with the workers.
    std::unique_ptr<Barrier> m_chunkBarrier;
    // Offline with threads, where the render can be cut at its phase
    // resets: the stretches that render it side by side in place of the
    // channel workers. Made at the first process() after the study.
    std::unique_ptr<OfflineSegments> m_segments;
    // The study in rounds (studyInRounds): the helpers, the input not yet
    // studied (from m_studyPendingStart on), a round's spectra, and what
    // the rounds left for the study's own loop at the end.
    std::unique_ptr<StudySpectra> m_studySpectra;
    std::vector<float> m_studyPending;
    size_t m_studyPendingStart = 0;
    std::vector<float> m_studyMagnitudes;
    std::vector<float> m_studyTail;
    bool m_studyPooling = false;
    bool m_studySerial = false;

    bool m_inert;

    static int m_defaultDebugLevel;
};

} // namespace Vortel
