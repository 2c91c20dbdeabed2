/*
 * Checks how the read and write stream factories turn file names into stream classes. It covers
 * the extension lists they publish, the order in which their builders register on first use, the
 * case-insensitive choice by the last extension and the UnknownFileType error for refused names.
 * It also checks that a second reader can be reached only by its URI through ThingFactory. Every
 * file read here holds WAV data, so the name alone decides which reader is made.
 */
#include "FileioFixtures.h"

#include "fileio/CoreAudioReadStream.h"
#include "fileio/CoreAudioWriteStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/QuickTimeReadStream.h"
#include "fileio/ReadStreamFactory.h"
#include "fileio/SimpleWavFileWriteStream.h"
#include "fileio/WriteStreamFactory.h"
#include "system/ThingFactory.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace FileioFixtures;
using namespace Vortel;

namespace {

TEST(StreamFactories, ReadExtensionsComeInTheOpenDialogsOrder)
{
    // The list order is compared exactly, not as a set.
    EXPECT_EQ(ReadStreamFactory::extensionList(),
              QStringList({"m4a", "m4b", "au", "wav", "m4v", "aiff", "aif", "mov", "mp3", "mp4", "avi", "m4p"}));
}

TEST(StreamFactories, WriteExtensionsAndPreferences)
{
    EXPECT_EQ(WriteStreamFactory::extensionList(), QStringList({"m4a", "wav"}));
    EXPECT_EQ(WriteStreamFactory::preferredCompressedExtension(), "m4a");
    EXPECT_EQ(WriteStreamFactory::preferredUncompressedExtension(), "wav");
}

TEST(StreamFactoriesDeathTest, RegisterTheFourBuildersReadersFirstOnFirstUse)
{
    // In a fresh process, so that the registration has not yet happened.
    const std::string base = thingUri("/rdf/vortel/fileio/").toStdString();
    // The child's stderr must match the whole pattern: the two read builders register before the
    // two write builders, and the second call for the read list registers nothing more.
    EXPECT_EXIT(
        {
            ReadStreamFactory::extensionList();
            WriteStreamFactory::extensionList();
            ReadStreamFactory::extensionList();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Registering stream builder: " + base + "QuickTimeReadStream\n"
        "Registering stream builder: " + base + "CoreAudioReadStream\n"
        "Registering stream builder: " + base + "SimpleWavFileWriteStream\n"
        "Registering stream builder: " + base + "CoreAudioWriteStream\n$");
}

struct OpenCase {
    const char *name;
    bool opens;
};

class ReadFactoryByName : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ReadFactoryByName, PicksTheMovieReaderByTheLowerCaseLastExtension)
{
    TempFolder dir;
    // The folder music.d gives the path music.d/track a dot outside the file name, so only the
    // file's own extension may count.
    QDir(dir.root()).mkdir("music.d");
    const QString path = dir.path(GetParam().name);
    // Each file holds 100 frames of valid mono WAV, so a refusal can only come from the name.
    writeWav(path, sineFrames(100, 1, 8000), 1, 8000);
    EXPECT_EQ(ReadStreamFactory::canOpen(path), GetParam().opens);
    if (GetParam().opens) {
        std::unique_ptr<AudioReadStream> r(ReadStreamFactory::createForFile(path));
        EXPECT_TRUE(dynamic_cast<QuickTimeReadStream *>(r.get()));
    } else {
        try {
            std::unique_ptr<AudioReadStream> r(ReadStreamFactory::createForFile(path));
            ADD_FAILURE() << "opened";
        } catch (const UnknownFileType &e) {
            EXPECT_EQ(std::string(e.what()), "Unknown file type for file \"" + path.toStdString() + "\"");
        }
    }
}

// A leading dot, as in .wav, still marks an extension; a name ending in a dot, or with no dot at
// all, has none.
INSTANTIATE_TEST_SUITE_P(Names, ReadFactoryByName, ::testing::Values(
    OpenCase{"Song.MP3", true}, // content decides the decoding, the name the reader
    OpenCase{"X.WAV", true},
    OpenCase{"take.tar.wav", true},
    OpenCase{".wav", true},
    OpenCase{"Mixed.Wav", true},
    OpenCase{"music.d/track", false},
    OpenCase{"notes.ogg", false},
    OpenCase{"trailing.", false},
    OpenCase{"wav", false}));

TEST(StreamFactories, TheSecondReaderIsReachableByItsUriOnly)
{
    TempFolder dir;
    writeWav(dir.path("a.wav"), sineFrames(100, 1, 8000), 1, 8000);
    ::testing::internal::CaptureStderr();
    // By extension the factory would pick QuickTimeReadStream for a.wav, so asking ThingFactory
    // for this URI is the way to get the other reader; capturing stderr swallows the registration
    // lines.
    std::unique_ptr<AudioReadStream> r(ThingFactory<AudioReadStream, QString>::getInstance().create(
        thingUri("/rdf/vortel/fileio/CoreAudioReadStream"), dir.path("a.wav")));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dynamic_cast<CoreAudioReadStream *>(r.get()));
}

TEST(StreamFactories, WritersByExtension)
{
    TempFolder dir;
    ::testing::internal::CaptureStderr();
    {
        std::unique_ptr<AudioWriteStream> w(WriteStreamFactory::createForFile({dir.path("a.WAV"), 2, 44100}));
        EXPECT_TRUE(dynamic_cast<SimpleWavFileWriteStream *>(w.get()));
        std::unique_ptr<AudioWriteStream> m(WriteStreamFactory::createForFile({dir.path("b.m4a"), 2, 44100}));
        EXPECT_TRUE(dynamic_cast<CoreAudioWriteStream *>(m.get()));
    }
    ::testing::internal::GetCapturedStderr();
    // canOpen looks only at the name, so these paths need not exist.
    EXPECT_TRUE(WriteStreamFactory::canOpen("a.m4a"));
    EXPECT_TRUE(WriteStreamFactory::canOpen("/x/A.M4A"));
    EXPECT_FALSE(WriteStreamFactory::canOpen("a.mp3"));
    for (const char *name : {"mix.aiff", "mix.mp3", "mix"}) {
        // A refused name must throw before any file is created under it.
        EXPECT_THROW(WriteStreamFactory::createForFile({dir.path(name), 2, 44100}), UnknownFileType) << name;
        EXPECT_FALSE(QFile::exists(dir.path(name))) << name;
    }
}

}
