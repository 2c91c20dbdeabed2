// The processor at the edges of the machine: memory running out while a file
// decodes, and a disc that fills up while a file saves. Each runs in a forked
// child whose limits cannot disturb the rest of the suite.

#include "ProcessorFixtures.h"

#include "fileio/FileExceptions.h"
#include "support/AddressSpace.h"
#include "support/AlsaCapture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PROCESSOR_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROCESSOR_TEST_UNDER_ASAN 1
#endif
#endif

using namespace ProcessorFixtures;
using TAVO::Processor;

namespace {

// A mono 16-bit WAV whose data is a sparse run of zeros: it decodes to
// `frames` floats while taking almost no room on disc.
void writeSparseWav(const QString &path, quint32 frames)
{
    const quint32 dataBytes = frames * 2;
    const QByteArray b = pcm16WavHeader(1, 44100, dataBytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b);
    ASSERT_TRUE(file.resize(qint64(b.size()) + dataBytes));
}

// With the address space capped a little above what the process uses, the
// reading thread runs out of memory: the store is cleared, the status says
// too large, the line names what could not be had, and a save then refuses
// rather than write an empty file.
TEST_F(ProcessorTest, DecodingOutOfMemoryClearsTheStore)
{
#ifdef PROCESSOR_TEST_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow address space, so no "
                    "address-space limit can be set under it";
#endif
    const QString source = path("huge.wav");
    writeSparseWav(source, 1000u * 1000u * 1000u);   // 4 GB of floats
    const QString target = path("out.wav");

    TestSupport::AlsaCapture child(TestSupport::AlsaCapture::Device::None);
    const int status = child.runInChild([&] {
        Processor processor;
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t(TestSupport::currentAddressSpace() + 192ull * 1024 * 1024);
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
        processor.open(source);
        if (waitUntilRead(processor, 60.0) != Processor::StatusTooLarge) return 11;
        if (processor.getBlockCount() != 0 || processor.getTotalFrames() != 0) return 12;
        try {
            processor.save(target, nullptr);
            return 13;
        } catch (const Vortel::InsufficientMemory &) {
        }
        if (QFileInfo::exists(target)) return 14;
        return 0;
    }, 120.0);
    const std::string output = child.childOutput();
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Failed to allocate 2048 frames  of 1 channels\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("Finished reading data"), std::string::npos) << output;
}

// A save that fails for want of room reports the failure and leaves the file
// that had the name before untouched.
TEST_F(ProcessorTest, SaveFailingOnAFullDiscKeepsTheOldFile)
{
    const QString source = path("source.wav");
    writeWav(source, sineFrames(44100 * 5, 2, 44100), 2, 44100);
    const QString target = path("target.wav");
    writeWav(target, sineFrames(1000, 1, 8000, 100.0), 1, 8000);
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();

    TestSupport::AlsaCapture child(TestSupport::AlsaCapture::Device::None);
    const int status = child.runInChild([&] {
        Processor processor;
        processor.open(source);
        if (waitUntilRead(processor) != Processor::StatusReady) return 10;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 256 * 1024;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
        try {
            processor.save(target, nullptr);
            return 12;
        } catch (const Vortel::FileOperationFailed &e) {
            std::fprintf(stderr, "save failed: %s\n", e.what());
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << child.childOutput();
    EXPECT_NE(child.childOutput().find("save failed: "), std::string::npos) << child.childOutput();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_TRUE(old.readAll() == before) << "the old file was changed";
}

}
