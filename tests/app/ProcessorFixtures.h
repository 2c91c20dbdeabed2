#pragma once

// Fixtures for the processor's tests: a temporary folder with settings of its
// own, audio files written by our own WAV writer, a scripted reader for what
// no real file can do on demand (fail mid-decode, claim absurd headers), and
// helpers that wait for decoding and pull frames as the device would.

#include "app/Processor.h"
#include "support/TemporarySettingsFolder.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace ProcessorFixtures {

// Interleaved frames: on channel c a sine of frequency * (c + 1), amplitude 0.5.
std::vector<float> sineFrames(int frames, int channels, int rate, double frequency = 440.0);

// Writes frames through our own 24-bit WAV writer.
void writeWav(const QString &path, const std::vector<float> &frames, int channels, int rate);

// A file with the extension "scripted" is read by a reader that takes its
// header and behaviour from the file's text: "rate channels frames failAt",
// delivering a 440 Hz sine (880 Hz on the second channel, and so on) and
// throwing Vortel::FileReadFailed once failAt frames are read (-1: never).
QString writeScripted(const QString &path, long rate, long channels, long frames, long failAt = -1);

// The same with a fifth word, holdAt: the reader stops before frame holdAt and
// waits there until releaseHeldReaders(), as a slow decoder would.
QString writeHeldScripted(const QString &path, long rate, long channels, long frames, long holdAt);
// Whether a held reader is waiting now; and letting every one go on (also
// those that reach their hold later).
bool aReaderIsHeld();
void releaseHeldReaders();

// The header of a 16-bit PCM WAV file, with whatever rate and channel count
// it is asked to claim, followed by dataBytes of data.
QByteArray pcm16WavHeader(quint16 channels, quint32 rate, quint32 dataBytes);

// Reads a whole file back through the read factory.
struct Decoded {
    int channels = 0;
    int rate = 0;
    std::vector<float> frames;
    long frameCount() const { return channels ? long(frames.size()) / channels : 0; }
    std::vector<float> channel(int c) const;
};
Decoded readAll(const QString &path);

// Polls until the processor's status is no longer "reading".
int waitUntilRead(TAVO::Processor &processor, double timeoutSeconds = 20.0);

// Pulls `frames` frames in device periods of `period`, into `bufferCount`
// arrays that start out full of a marker value, as the device would.
std::vector<std::vector<float>> pull(TAVO::Processor &processor, int frames, int bufferCount,
                                     int period = 512);

class ProcessorTest : public ::testing::Test
{
protected:
    ProcessorTest();
    QString path(const QString &name) const { return m_folder.path() + "/" + name; }

    TestSupport::TemporarySettingsFolder m_settings;
    QTemporaryDir m_folder;
};

}
