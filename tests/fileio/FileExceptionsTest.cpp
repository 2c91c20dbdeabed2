/*
 * Checks the exact text of each file exception, thrown and caught as std::exception so that only
 * what() is seen, the way the window sees it. A parameterized table builds each exception through
 * a factory and compares its message. Further tests cover the UTF-8 encoding of file names, how
 * long what() stays readable, the stderr line the DRM exception prints, and how codeText formats
 * status codes.
 */
#include "fileio/AudioReadStream.h"
#include "fileio/FileExceptions.h"
#include "fileio/StatusText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Vortel;

namespace {

// name is both the printed case name and the generated test suffix. message defers building the
// exception until the test body runs, so a throwing constructor fails that one case rather than
// static initialisation.
struct MessageCase {
    const char *name;
    std::function<std::string()> message;
    std::string expected;
};

// Wraps a factory so the exception is built and thrown inside a try. The message is read through
// the std::exception base only.
template <typename E> std::function<std::string()> messageOf(std::function<E()> make)
{
    return [make] {
        try {
            throw make();
        } catch (const std::exception &e) { // caught as the window catches them
            return std::string(e.what());
        }
    };
}

// Lets gtest print a failing case by its name instead of dumping its bytes.
std::ostream &operator<<(std::ostream &out, const MessageCase &c) { return out << c.name; }

class FileErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FileErrorMessage, IsComposedAsTheFailureSays)
{
    EXPECT_EQ(GetParam().message(), GetParam().expected);
}

// An empty or null reason or error text drops the ": reason" suffix. For example,
// FileOperationFailed("/tmp/a.wav", "save", "") gives the same text as the two-argument form. Disc
// sizes print in full decimal, so 4294967295 is not wrapped or shortened.
const MessageCase messages[] = {
    {"FileNotFound", messageOf<FileNotFound>([] { return FileNotFound("/tmp/x.wav"); }),
     "File \"/tmp/x.wav\" not found"},
    {"FailedToWriteFile", messageOf<FailedToWriteFile>([] { return FailedToWriteFile("/tmp/x.wav"); }),
     "Failed to open file \"/tmp/x.wav\""},
    {"FailedToWriteFileWithReason",
     messageOf<FailedToWriteFile>([] { return FailedToWriteFile("/tmp/x.wav", "Read-only file system"); }),
     "Failed to open file \"/tmp/x.wav\": Read-only file system"},
    {"FailedToWriteFileEmptyReason",
     messageOf<FailedToWriteFile>([] { return FailedToWriteFile("/tmp/x.wav", QString()); }),
     "Failed to open file \"/tmp/x.wav\""},
    {"DirectoryCreationFailed",
     messageOf<DirectoryCreationFailed>([] { return DirectoryCreationFailed("/tmp/d"); }),
     "Directory creation failed for \"/tmp/d\""},
    {"FileReadFailed", messageOf<FileReadFailed>([] { return FileReadFailed("/tmp/x.wav"); }),
     "File read failed for \"/tmp/x.wav\""},
    {"OperationTwoArguments",
     messageOf<FileOperationFailed>([] { return FileOperationFailed("/tmp/a.wav", "save"); }),
     "File save failed for \"/tmp/a.wav\""},
    {"OperationEmptyErrorText",
     messageOf<FileOperationFailed>([] { return FileOperationFailed("/tmp/a.wav", "save", ""); }),
     "File save failed for \"/tmp/a.wav\""},
    {"OperationNullErrorText",
     messageOf<FileOperationFailed>([] { return FileOperationFailed("/tmp/a.wav", "save", QString()); }),
     "File save failed for \"/tmp/a.wav\""},
    {"OperationWithErrorText",
     messageOf<FileOperationFailed>(
         [] { return FileOperationFailed("/tmp/a.m4a", "set client format", "1 ()"); }),
     "File set client format failed for \"/tmp/a.m4a\": 1 ()"},
    {"FileExists", messageOf<FileExists>([] { return FileExists("/tmp/x.wav"); }),
     "File \"/tmp/x.wav\" already exists"},
    {"InvalidFileFormat",
     messageOf<InvalidFileFormat>([] { return InvalidFileFormat("/tmp/b.mp3", "unknown audio format"); }),
     "Invalid file format for file \"/tmp/b.mp3\": unknown audio format"},
    {"UnknownFileType", messageOf<UnknownFileType>([] { return UnknownFileType("/tmp/notes.ogg"); }),
     "Unknown file type for file \"/tmp/notes.ogg\""},
    {"InsufficientMemory",
     messageOf<InsufficientMemory>([] { return InsufficientMemory("decoded audio"); }),
     "Not enough memory available for decoded audio"},
    {"InsufficientDiscSpace",
     messageOf<InsufficientDiscSpace>([] { return InsufficientDiscSpace("/Volumes/Data", 100, 50); }),
     "Not enough space available in \"/Volumes/Data\": need 100, have 50"},
    {"InsufficientDiscSpaceLargeSizes",
     messageOf<InsufficientDiscSpace>([] { return InsufficientDiscSpace("/d", 4294967295u, 1234567); }),
     "Not enough space available in \"/d\": need 4294967295, have 1234567"},
    {"Utf8FileName",
     messageOf<FileNotFound>([] { return FileNotFound(QString::fromUtf8("/tmp/caf\xc3\xa9.wav")); }),
     "File \"/tmp/caf\xc3\xa9.wav\" not found"},
    {"Utf8OutsideLatin1",
     messageOf<InvalidFileFormat>([] { return InvalidFileFormat(QString::fromUtf8("/tmp/\xe9\x9f\xb3.mp3"), "x"); }),
     "Invalid file format for file \"/tmp/\xe9\x9f\xb3.mp3\": x"},
};

// Test names come from each case's name, so every name must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Family, FileErrorMessage, ::testing::ValuesIn(messages),
                         [](const ::testing::TestParamInfo<MessageCase> &i) { return std::string(i.param.name); });

// The name is built from a code point rather than from UTF-8 source bytes, so the bytes found in
// what() come from the exception's own encoding. at is the index just after the five characters of
// "/tmp/".
TEST(FileErrorMessage, EAcuteIsTwoUtf8Bytes)
{
    const FileNotFound e(QString("/tmp/") + QChar(0xe9) + ".wav");
    const std::string what = e.what();
    const size_t at = what.find("/tmp/") + 5;
    // Guards the two indexed reads below against a what() that ends too soon.
    ASSERT_LT(at + 1, what.size());
    EXPECT_EQ((unsigned char)what[at], 0xC3);
    EXPECT_EQ((unsigned char)what[at + 1], 0xA9);
}

// kept points into the caught exception's text. Another exception is built before the copy is
// taken, and the copy is made inside the catch, while the thrown object still lives.
TEST(FileErrorMessage, WhatStaysValidWhileTheExceptionLives)
{
    const char *kept = nullptr;
    std::string copy;
    try {
        throw FileOperationFailed("/tmp/a.wav", "write", "No space left on device");
    } catch (const std::exception &e) {
        kept = e.what();
        FileNotFound other("/elsewhere"); // unrelated allocation meanwhile
        copy = kept;
    }
    EXPECT_EQ(copy, "File write failed for \"/tmp/a.wav\": No space left on device");
}

// Throwing the DRM exception writes exactly one ERROR line to stderr, while its what() uses a
// different wording.
TEST(DrmProtected, PrintsItsLineAndNamesTheFileInItsMessage)
{
    ::testing::internal::CaptureStderr();
    std::string message;
    try {
        throw AudioReadStream::FileDRMProtected("/music/locked.m4p");
    } catch (const std::exception &e) {
        message = e.what();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: File is DRM protected: /music/locked.m4p\n");
    EXPECT_EQ(message, "File \"/music/locked.m4p\" is protected by DRM");
}

// A status value and the exact text codeText must produce for it.
struct CodeCase {
    std::int32_t status;
    const char *text;
};

class StatusCodeText : public ::testing::TestWithParam<CodeCase> {};

// Bytes are taken from the high byte down. For 0x41004242, the high byte gives "A" and the zero
// byte after it ends the characters, so the text is "1090536002 (A)". For 0 and 1 the high byte is
// zero, which gives empty parentheses.
TEST_P(StatusCodeText, IsDecimalThenItsFourCharactersUpToTheFirstZero)
{
    EXPECT_EQ(codeText(GetParam().status).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, StatusCodeText, ::testing::Values(
    CodeCase{0, "0 ()"},
    CodeCase{1, "1 ()"},
    CodeCase{0x7479703f, "1954115647 (typ?)"},
    CodeCase{0x666d743f, "1718449215 (fmt?)"},
    // A zero byte in the middle ends the characters.
    CodeCase{0x41004242, "1090536002 (A)"},
    // Negative statuses: high bytes read as Latin-1 characters.
    CodeCase{-50, "-50 (\xc3\xbf\xc3\xbf\xc3\xbf\xc3\x8e)"}));

}
