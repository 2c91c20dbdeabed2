/*
 * Checks that the installed file-name codec makes Qt's byte-to-text mapping for file names
 * reversible: any byte string decodes to a QString and encodes back unchanged, even when the
 * locale codec is fed it in two pieces split at every position. Each test first creates the shared
 * Qt application and calls install, because the codec governs QFile's name conversions only once
 * installed. The remaining tests pin down that valid UTF-8 reads as ordinary text and foreign
 * bytes as single escape code units, how visible prints control characters and foreign bytes, and
 * how localFile turns file URLs into names.
 */
#include "app/FileNameCodec.h"
#include "support/QtTestApplication.h"

#include <QFile>
#include <QTextCodec>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>

namespace {

// The name becomes the generated test's name through the lambda given to the instantiation; bytes
// is the file name under test.
struct BytesCase {
    const char *name;
    QByteArray bytes;
};

class FileNameCodecBytes : public ::testing::TestWithParam<BytesCase>
{
protected:
    void SetUp() override
    {
        TestSupport::qtTestApplication();
        TAVO::FileNameCodec::install();
    }
};

// Every byte string comes back as it went in, through the calls Qt makes
// for file names, whole and cut into pieces at every place.
TEST_P(FileNameCodecBytes, RoundTripIsExact)
{
    const QByteArray bytes = GetParam().bytes;
    const QString name = QFile::decodeName(bytes);
    EXPECT_EQ(QFile::encodeName(name), bytes);
    QTextCodec *codec = QTextCodec::codecForLocale();
    // The cut runs from 0 to the full size inclusive, so both an empty first piece and an empty
    // second piece are tried; "song.wav" gives nine splits.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        // A fresh state for each cut keeps bytes held back by one split from leaking into the
        // next.
        QTextCodec::ConverterState state;
        QString pieces = codec->toUnicode(bytes.constData(), cut, &state);
        pieces += codec->toUnicode(bytes.constData() + cut, bytes.size() - cut, &state);
        // A stream that ends inside a sequence still holds it, as Qt's own
        // UTF-8 does; at the end it reads as escaped bytes.
        QByteArray held;
        // Bytes of an unfinished sequence wait in state_data; decoding them on their own must
        // still give exactly the whole-name result.
        for (int k = 0; k < state.remainingChars; ++k) held.append(char(state.state_data[k]));
        pieces += codec->toUnicode(held);
        EXPECT_EQ(pieces, name) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameCodecBytes, ::testing::Values(
    BytesCase { "Ascii", "song.wav" },
    BytesCase { "Utf8", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav" },
    BytesCase { "Latin1Byte", "caf\xe9.wav" },
    BytesCase { "LoneContinuation", "a\x80\xbf" "b" },
    BytesCase { "Overlong", "\xc0\xaf\xe0\x80\xaf" },
    BytesCase { "EncodedSurrogate", "\xed\xa0\x80\xed\xb2\x80" },
    BytesCase { "TruncatedAtTheEnd", "x\xe2\x99" },
    BytesCase { "BeyondUnicode", "\xf4\x90\x80\x80\xf8\xff" },
    BytesCase { "ByteOrderMark", "\xef\xbb\xbfname" },
    BytesCase { "ControlCharacters", "line\nbreak\ttab\x01" }),
    [](const ::testing::TestParamInfo<BytesCase> &info) { return std::string(info.param.name); });

TEST(FileNameCodec, ValidTextDecodesAsUtf8AndForeignBytesAsEscapes)
{
    TestSupport::qtTestApplication();
    TAVO::FileNameCodec::install();
    EXPECT_EQ(QFile::decodeName("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(QString::fromUtf8("\xf0\x9f\x8e\xb5").toLocal8Bit(), QByteArray("\xf0\x9f\x8e\xb5"));
    // The valid byte stays one character and the foreign byte becomes exactly one code unit, which
    // is checked against 0xDCFF.
    const QString escaped = QFile::decodeName("a\xff");
    ASSERT_EQ(escaped.size(), 2);
    EXPECT_EQ(escaped.at(1).unicode(), 0xDCFF);
}

TEST(FileNameCodec, VisibleShowsControlCharactersAndForeignBytes)
{
    TestSupport::qtTestApplication();
    TAVO::FileNameCodec::install();
    EXPECT_EQ(TAVO::FileNameCodec::visible(QFile::decodeName("line\nbreak\ttab\r\x01\x7f" "caf\xe9")),
              QString("line\\nbreak\\ttab\\r\\x01\\x7fcaf\\xe9"));
    EXPECT_EQ(TAVO::FileNameCodec::visible(QString::fromUtf8("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
}

TEST(FileNameCodec, FileUrlKeepsItsEscapedBytes)
{
    TestSupport::qtTestApplication();
    TAVO::FileNameCodec::install();
    // Percent-escaped bytes in the URL come back as the same raw bytes after encodeName; a URL
    // that is not a file URL gives an empty string.
    EXPECT_EQ(QFile::encodeName(TAVO::FileNameCodec::localFile(QUrl("file:///tmp/a%FFb%0Ac.wav"))),
              QByteArray("/tmp/a\xff" "b\nc.wav"));
    EXPECT_EQ(TAVO::FileNameCodec::localFile(QUrl("file:///tmp/caf%C3%A9.wav")), QString::fromUtf8("/tmp/caf\xc3\xa9.wav"));
    EXPECT_TRUE(TAVO::FileNameCodec::localFile(QUrl("http://example.invalid/a.wav")).isEmpty());
}

}
