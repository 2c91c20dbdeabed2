#pragma once

// The application's model of the one open audio file and its player. It
// decodes the file into an in-memory block store on a reading thread of its
// own, feeds the real-time stretcher when the audio device pulls, renders the
// offline stretch for saving and estimates the tempo.
//
// Everything but the playback-source operations is called on the GUI thread.
// The playback-source operations (fillPlaybackBuffers and the queries) run on
// the audio device's thread; they never allocate, never wait and never throw.
// playEnded() is emitted on the audio thread: connect it with
// Qt::QueuedConnection.

#include "audioio/ApplicationPlaybackSource.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <set>

namespace Vortel {
class MalleoStretcher;
}

namespace TAVO {

class AudioBlockStore;
class ProgressReporter;

class Processor : public QObject, public Vortel::ApplicationPlaybackSource
{
    Q_OBJECT

public:
    // Values of getStatus().
    enum Status {
        StatusNoReader = 0,
        StatusReading = 1,
        StatusStopped = 2,
        StatusTooLarge = 3,
        StatusReady = 4
    };

    // What a processor is made for. The window's plays its file; a batch
    // worker's only renders files to disc: it builds no playback stretcher
    // at each open (sized for every ratio and pitch the dials reach, it
    // cost about a twentieth of a file's save) and leaves the user's
    // playback settings alone. Playing such a processor gives silence.
    enum class Purpose { Playback, RenderingOnly };

    explicit Processor(Purpose purpose = Purpose::Playback);
    ~Processor() override;

    Processor(const Processor &) = delete;
    Processor &operator=(const Processor &) = delete;

    // Opens `path` (a "file:" URL is turned into its path) and, once its
    // reader has opened, stops any reading in progress, replaces the store
    // and the stretcher and starts decoding the new file. Throws the file
    // errors of the readers; a reader without channels, or with a sample
    // rate the program cannot play, is refused with Vortel::InvalidFileFormat.
    // A failure changes nothing: the file in hand keeps its name, its blocks,
    // its reading (if it was still loading) and its playback.
    void open(QString path);

    int getStatus();
    QString getFileName() const;

    // The reason decoding stopped short of the end of the file (the reader's
    // failure), empty when it did not.
    QString getReadFailure() const;

    int getSampleRate() const;
    int getChannelCount() const;
    int getBlockSize() const;
    int getPlayBlock() const;
    int getBlockCount();
    int64_t getTotalFrames();
    // The open file's length in frames as its reader stated it at the open,
    // before decoding; -1 when it stated none. getTotalFrames() counts what
    // has been decoded so far.
    int64_t getFileFrameCount() const;
    // The decoded audio, for reading through AudioBlockStore::withBlock.
    const AudioBlockStore &getStore() const;

    // The settings. The setters store the value; playback picks it up at its
    // next pull. Changing the crispness's window class or the stereo focus
    // needs another real-time stretcher, which these setters build here, off
    // the audio thread, and put in place under the process lock (the pull
    // plays silence for a period that meets the lock taken).
    double getTimeRatio() const;
    void setTimeRatio(double ratio);
    double getPitchScale() const;
    void setPitchScale(double scale);
    bool getFormantPreserved() const;
    void setFormantPreserved(bool preserved);
    bool getCentreFocus() const;
    void setCentreFocus(bool centreFocus);
    int getCrispness() const;
    void setCrispness(int crispness);
    bool getPitchHighQuality() const;
    void setPitchHighQuality(bool highQuality);
    bool isPlaying() const;
    void setPlaying(bool playing);
    bool isLooping() const;
    void setLooping(bool looping);

    // What a cancelled save leaves at its path. Either way a file that was
    // there before the save stays byte for byte.
    enum CancelLeaves {
        CancelKeepsShorterNewFile,  // where nothing was, the part rendered so far
        CancelKeepsNoFile           // nothing new at all (a batch's cancel)
    };

    // Renders the whole file with the current settings through the offline
    // stretcher into a writer chosen by the extension of `path`. Waits for
    // decoding to finish first, through the reporter's waitForInput (a
    // cancel then ends the save with nothing written), or blocking when
    // there is no reporter. Reports progress 0..25 for the study pass and
    // 25..100 for the processing pass to `reporter` (may be null) and stops
    // after the block in hand when it is cancelled, leaving what `onCancel`
    // says. Throws the file errors of the writer, Vortel::FileOperationFailed
    // when no writer serves the path, and Vortel::InsufficientMemory when the
    // file could not be decoded for lack of memory.
    void save(QString path, ProgressReporter *reporter);
    // The same with the time ratio replaced when timeRatioOverride is not 0,
    // and further stretcher option bits (threading) added to the save's own.
    void save(QString path, ProgressReporter *reporter, double timeRatioOverride, uint32_t extraOptions,
              CancelLeaves onCancel = CancelKeepsShorterNewFile);

    // Runs the tempo estimator over about ten seconds of the stored audio.
    // estimate: the estimator's tempo, 0 when none; loopTempo: the tempo at
    // which the whole file lasts one beat, 0 while loading; candidates: up to
    // four further tempi in [60, 180] at least 3 bpm apart, plus the estimate.
    // Always returns true.
    bool estimateTempo(float *estimate, float *loopTempo, std::set<float> *candidates);

    // The stretcher's real-time option word for a window class (0 short,
    // 1 standard, 2 long) and stereo focus, and the class of a crispness.
    static uint32_t realtimeOptions(int windowClass, bool centreFocus);
    static int windowClassFor(int crispness);
    // The offline option word of a save.
    static uint32_t offlineOptions(int crispness, bool formantPreserved, bool centreFocus);
    // Sets the formant, pitch, transients, phase and detector options of a
    // running stretcher for a crispness. Audio thread: no allocation, no blocking.
    static void applyRealtimeOptions(Vortel::MalleoStretcher *stretcher, int crispness,
                                     bool formantPreserved, bool pitchHighQuality);

    // How many times playback has replaced its real-time stretcher since the
    // last open, for diagnostics and tests.
    int getStretcherRebuildCount() const;

    // Vortel::ApplicationPlaybackSource. Audio thread: no allocation, no blocking.
    int getSourceSampleRate() const override;
    int getSourceChannelCount() const override;
    int getSourceLatency() const override;
    void setTargetBlockSize(int frames) override;
    void setTargetSampleRate(int framesPerSecond) override;
    void setTargetPlayLatency(int frames) override;
    void fillPlaybackBuffers(int count, float *const *buffers, int bufferCount) override;
    void setOutputLevels(float leftPeak, float rightPeak) override;

signals:
    void playEnded();

public slots:
    void rewind();
    void play();
    void pause();
    // Moves the play position to a proportion of the file: below 0 (and NaN)
    // counts as 0, above 1 as 1, which is one past the last block. Like
    // rewind, it empties the live stretcher, so that nothing of the old place
    // is heard after the jump.
    void jumpToProportion(float proportion);
    void togglePlay();
    void toggleLoop();

public:
    class FileReadThread;
    class Impl;

private:
    std::unique_ptr<Impl> m_d;
};

}
