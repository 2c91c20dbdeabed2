// Feeds arbitrary bytes to the read factory as a file: the first byte picks
// the extension, the rest is the file. Every outcome must be a reader that
// reads to its end or one of the file errors; nothing may crash or hang.

#include "fileio/AudioReadStream.h"
#include "fileio/ReadStreamFactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const char *const extensions[] = {"wav", "aiff", "au", "avi", "m4a", "mp3", "mov", "mp4"};
constexpr size_t extensionCount = sizeof(extensions) / sizeof(extensions[0]);

constexpr size_t blockFrames = 1024;
constexpr int largestBlocks = 4096;

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::cerr.setstate(std::ios::failbit); // the readers' diagnostic lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    static QTemporaryDir dir;
    const QString path = dir.path() + "/input." + extensions[data[0] % extensionCount];
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    try {
        std::unique_ptr<Vortel::AudioReadStream> r(Vortel::ReadStreamFactory::createForFile(path));
        // Readers refuse more channels than can be decoded, so one block
        // stays small whatever the file claims.
        std::vector<float> block(blockFrames * r->getChannelCount());
        for (int i = 0; i < largestBlocks; ++i) {
            if (r->readInterleaved(blockFrames, block.data()) < blockFrames) break;
        }
    } catch (const std::exception &) {
        // A clear refusal is a correct outcome.
    }
    return 0;
}
