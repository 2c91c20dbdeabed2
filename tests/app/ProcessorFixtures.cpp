/*
 * Builds the processor tests' fixtures: a sine generator, WAV writing and reading through the
 * Vortel factories, a hand-made 16-bit WAV header, and a reader for "scripted" files whose text
 * sets rate, channels, length, a failure frame and a hold frame. Holding uses one process-wide
 * mutex and condition pair. writeHeldScripted resets it, a reader at its hold frame counts itself
 * waiting and blocks, aReaderIsHeld reads that count, and releaseHeldReaders lets the waiters
 * through. waitUntilRead polls status, and pull drives fillPlaybackBuffers period by period.
 */
#include "ProcessorFixtures.h"

#include "support/QtTestApplication.h"

#include "fileio/AudioReadStream.h"
#include "fileio/AudioReadStreamBuilder.h"
#include "fileio/AudioWriteStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/ReadStreamFactory.h"
#include "fileio/WriteStreamFactory.h"

#include <QFile>
#include <QThread>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

namespace ProcessorFixtures {

namespace {

// The hold of the held scripted readers.
struct ReadHold {
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true until writeHeldScripted resets it, so readers reaching their hold after the
    // release pass straight through.
    bool released = false;
    // Number of readers blocked inside readFrames right now.
    int waiting = 0;
};

ReadHold &readHold()
{
    // A function-local static, built once on first use, so every reader and helper shares the same
    // hold.
    static ReadHold hold;
    return hold;
}

class ScriptedReadStream : public Vortel::AudioReadStream
{
public:
    explicit ScriptedReadStream(QString path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw Vortel::FileNotFound(path);
        // simplified() collapses whitespace, so "44100 2 5000 -1" splits into four words, the
        // fifth being the optional hold frame.
        const QList<QByteArray> words = file.readAll().simplified().split(' ');
        if (words.size() < 4) throw Vortel::InvalidFileFormat(path, "bad script");
        m_sampleRate = size_t(words[0].toLongLong());
        m_channelCount = size_t(words[1].toLongLong());
        m_frames = words[2].toLong();
        m_failAt = words[3].toLong();
        if (words.size() > 4) m_holdAt = words[4].toLong();
        m_path = path;
    }

    size_t readFrames(size_t count, float *interleaved) override
    {
        // A script claiming zero channels reads as an empty stream.
        if (m_channelCount == 0 || count == 0) return 0;
        size_t n = 0;
        while (n < count && m_position < m_frames) {
            // Checked before each frame, so the whole call throws and its partial frames are lost:
            // with failAt 30000 and 2048-frame calls, frames 0 to 28671 arrive and the fifteenth
            // call throws.
            if (m_failAt >= 0 && m_position >= m_failAt) throw Vortel::FileReadFailed(m_path);
            if (m_holdAt >= 0 && m_position == m_holdAt) {
                ReadHold &hold = readHold();
                // waiting changes under the lock and is announced, so aReaderIsHeld sees it; the
                // predicate covers spurious wakeups and a release that came first.
                std::unique_lock<std::mutex> lock(hold.mutex);
                ++hold.waiting;
                hold.changed.notify_all();
                hold.changed.wait(lock, [&] { return hold.released; });
                --hold.waiting;
                // Each reader holds at most once.
                m_holdAt = -1;
            }
            for (size_t c = 0; c < m_channelCount; ++c) {
                // Same formula as sineFrames at 440 Hz, so tests can compare; a rate of 0 divides
                // by 1 instead.
                interleaved[n * m_channelCount + c] =
                    float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(c + 1) * double(m_position) /
                                         double(m_sampleRate ? m_sampleRate : 1)));
            }
            ++n;
            ++m_position;
        }
        return n;
    }

private:
    QString m_path;
    long m_frames = 0;
    long m_failAt = -1;
    long m_holdAt = -1;
    long m_position = 0;
};

void registerScripted()
{
    // The static builder is constructed on the first call only; later calls do nothing.
    static Vortel::AudioReadStreamBuilder<ScriptedReadStream> builder(
        "urn:malleo-tests/ScriptedReadStream", QStringList { "scripted" });
}

}

std::vector<float> sineFrames(int frames, int channels, int rate, double frequency)
{
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            out[size_t(i) * channels + c] = float(0.5 * std::sin(2.0 * M_PI * frequency * (c + 1) * i / rate));
        }
    }
    return out;
}

void writeWav(const QString &path, const std::vector<float> &frames, int channels, int rate)
{
    std::unique_ptr<Vortel::AudioWriteStream> writer(Vortel::WriteStreamFactory::createForFile(
        Vortel::AudioWriteStream::Target(path, size_t(channels), size_t(rate))));
    // Frame count is samples divided by channels; an empty vector skips the write but the writer
    // is still closed.
    if (!frames.empty()) writer->writeInterleaved(frames.size() / size_t(channels), frames.data());
    writer->close();
}

QString writeScripted(const QString &path, long rate, long channels, long frames, long failAt)
{
    // Done before the file exists so the scripted extension is known when a test opens it.
    registerScripted();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::number(qlonglong(rate)) + " " + QByteArray::number(qlonglong(channels)) + " " +
               QByteArray::number(qlonglong(frames)) + " " + QByteArray::number(qlonglong(failAt)));
    return path;
}

QString writeHeldScripted(const QString &path, long rate, long channels, long frames, long holdAt)
{
    {
        std::lock_guard<std::mutex> lock(readHold().mutex);
        // Reset so a release left over from an earlier test does not let this reader pass its
        // hold.
        readHold().released = false;
    }
    writeScripted(path, rate, channels, frames, -1);
    QFile file(path);
    file.open(QIODevice::Append);
    // Appends holdAt as the fifth word after the four written with failAt -1.
    file.write(" " + QByteArray::number(qlonglong(holdAt)));
    return path;
}

bool aReaderIsHeld()
{
    std::lock_guard<std::mutex> lock(readHold().mutex);
    return readHold().waiting > 0;
}

void releaseHeldReaders()
{
    std::lock_guard<std::mutex> lock(readHold().mutex);
    readHold().released = true;
    readHold().changed.notify_all();
}

QByteArray pcm16WavHeader(quint16 channels, quint32 rate, quint32 dataBytes)
{
    QByteArray b;
    // Both write little-endian, least significant byte first.
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { for (int i = 0; i < 2; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    b.append("RIFF");
    // 36 covers "WAVE", the 24-byte fmt chunk and the 8-byte data chunk header.
    u32(36 + dataBytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    // Byte rate for 16-bit samples, e.g. 44100 * 2 * 2 = 176400.
    u32(rate * channels * 2);
    u16(quint16(channels * 2));
    u16(16);
    b.append("data");
    u32(dataBytes);
    return b;
}

std::vector<float> Decoded::channel(int c) const
{
    std::vector<float> out(static_cast<size_t>(frameCount()));
    for (size_t i = 0; i < out.size(); ++i) out[i] = frames[i * size_t(channels) + size_t(c)];
    return out;
}

Decoded readAll(const QString &path)
{
    std::unique_ptr<Vortel::AudioReadStream> reader(Vortel::ReadStreamFactory::createForFile(path));
    Decoded d;
    d.channels = int(reader->getChannelCount());
    d.rate = int(reader->getSampleRate());
    std::vector<float> block(size_t(4096) * size_t(d.channels));
    while (true) {
        const size_t got = reader->readInterleaved(4096, block.data());
        d.frames.insert(d.frames.end(), block.begin(), block.begin() + long(got) * d.channels);
        // A short read ends the loop, so a file of exactly 8192 frames takes a third read that
        // returns 0.
        if (got < 4096) break;
    }
    return d;
}

int waitUntilRead(TAVO::Processor &processor, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Gives up at the deadline and returns whatever status holds then, possibly still reading.
    while (processor.getStatus() == TAVO::Processor::StatusReading &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return processor.getStatus();
}

std::vector<std::vector<float>> pull(TAVO::Processor &processor, int frames, int bufferCount, int period)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(bufferCount));
    std::vector<std::vector<float>> buffers(static_cast<size_t>(bufferCount), std::vector<float>(static_cast<size_t>(period)));
    std::vector<float *> pointers(static_cast<size_t>(bufferCount));
    for (int c = 0; c < bufferCount; ++c) pointers[size_t(c)] = buffers[size_t(c)].data();
    for (int done = 0; done < frames; done += period) {
        // The last period is shorter: 1000 frames with period 512 gives 512 then 488, and only
        // those n samples are copied.
        const int n = std::min(period, frames - done);
        // The marker 7 shows any sample the processor left unwritten.
        for (auto &b : buffers) std::fill(b.begin(), b.end(), 7.f);
        processor.fillPlaybackBuffers(n, pointers.data(), bufferCount);
        for (int c = 0; c < bufferCount; ++c) {
            out[size_t(c)].insert(out[size_t(c)].end(), buffers[size_t(c)].begin(), buffers[size_t(c)].begin() + n);
        }
    }
    return out;
}

ProcessorTest::ProcessorTest()
{
    TestSupport::qtTestApplication();
}

}
