#pragma once

// Fixtures for the file tests: a temporary folder, files written by our own
// writers, by sox, or muxed with FFmpeg's libraries, and whole-file reads.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace FileioFixtures {

class TempFolder
{
public:
    TempFolder();
    QString path(const QString &name) const;
    QString root() const { return m_dir.path(); }
private:
    QTemporaryDir m_dir;
};

// Interleaved stereo (or n-channel) sine frames, a different frequency per
// channel (440 Hz times the channel number plus one), amplitude 0.5.
std::vector<float> sineFrames(int frames, int channels, int rate, double frequency = 440.0);

// Writes frames with our own writers.
void writeWav(const QString &path, const std::vector<float> &frames, int channels, int rate);
void writeM4a(const QString &path, const std::vector<float> &frames, int channels, int rate);

// Converts with sox; false when sox fails.
bool soxConvert(const QString &from, const QString &to, const QStringList &extraArgs = {});

// Encodes and muxes frames with FFmpeg: muxer by name, encoder by name.
// Extra muxer options (e.g. encryption) are passed to the header writer.
bool muxFile(const QString &path, const char *muxer, const char *encoder,
             const std::vector<float> &frames, int channels, int rate,
             const std::map<std::string, std::string> &muxerOptions = {});

// The names in the folder, hidden ones included, sorted: shows that no
// temporary file was left behind.
QStringList entries(const TempFolder &dir);

// One stream of a file made by muxStreams: its encoder by name, its frames
// and its disposition flags (AV_DISPOSITION_*, 0 for none).
struct MuxedStream {
    const char *encoder;
    std::vector<float> frames;
    int channels;
    int rate;
    int disposition;
};

// Encodes and muxes several audio streams into one file, in this order.
bool muxStreams(const QString &path, const char *muxer, const std::vector<MuxedStream> &streams,
                const std::map<std::string, std::string> &muxerOptions = {});

QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// While it lives, writes that take a file past this many bytes fail as on a
// full disc (the size-limit signal ignored, the write returns EFBIG).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
private:
    unsigned long long m_oldSoft;
    void (*m_oldHandler)(int);
};

// Reads a whole file through a reader in blocks of blockFrames.
struct Decoded {
    int channels = 0;
    int rate = 0;
    std::vector<float> frames;
    std::vector<size_t> blockSizes;
};
Decoded readAll(const QString &path, size_t blockFrames = 2048, bool coreAudio = false);

}
