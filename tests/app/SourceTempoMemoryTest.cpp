/*
 * Tests the per-file memory of a source tempo, kept in QSettings under "Last Source Tempo/" plus a
 * key made from the file name string. The tests cover how the key follows the path text, how a
 * stored tempo reads back, and what a read gives when nothing or something unusable is stored.
 * Each test has its own temporary settings folder, so values from one test are not seen by the
 * next.
 */
#include "app/SourceTempoMemory.h"

#include "support/QtTestApplication.h"
#include "support/TemporarySettingsFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

using TAVO::SourceTempoMemory;

namespace {

class SourceTempoMemoryTest : public ::testing::Test {
protected:
    // Makes sure a Qt application exists before any QSettings is opened.
    SourceTempoMemoryTest() { TestSupport::qtTestApplication(); }

    // Besides holding the settings, its path serves as a real folder for the files and link the
    // tests create.
    TestSupport::TemporarySettingsFolder m_settings;

    // Writes a raw value under the same key the class reads, so that a test can plant a value that
    // setLastSourceTempo would never store.
    void store(const QString &fileName, const QVariant &value)
    {
        QSettings settings;
        settings.setValue("Last Source Tempo/" + SourceTempoMemory::keyFor(fileName), value);
    }
};

TEST_F(SourceTempoMemoryTest, KeyIsTheLowerCaseSha1OfTheFileName)
{
    // The key is computed from the path text alone, not from the file's contents, so no such file
    // needs to exist.
    EXPECT_EQ(SourceTempoMemory::keyFor("/music/take 1.wav"), "3b0eb5abe9c21edbebe5392d24269adc464fd2b2");
}

TEST_F(SourceTempoMemoryTest, AFileUrlTurnedLocalGivesThePathsKey)
{
    // Blanks and non-ASCII letters are percent-encoded in the URL a drop brings.
    const QString path = m_settings.path() + QString::fromUtf8("/Pièce für Klavier.wav");
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(url.startsWith("file:///"));
    ASSERT_NE(url.mid(7), path);
    EXPECT_EQ(SourceTempoMemory::keyFor(QUrl(url).toLocalFile()), SourceTempoMemory::keyFor(path));

    SourceTempoMemory::setLastSourceTempo(path, 93.5f);
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo(QUrl(url).toLocalFile(), 120.f), 93.5);
}

// The key is built from the path as written, and no link is followed: the link reads as unknown
// and gives its default of 100.
TEST_F(SourceTempoMemoryTest, TwoPathsToOneFileAreTwoKeys)
{
    const QString file = m_settings.path() + "/song.wav";
    const QString link = m_settings.path() + "/link.wav";
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(file, link));
    SourceTempoMemory::setLastSourceTempo(file, 93.5f);
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo(link, 100.f), 100.0);
}

TEST_F(SourceTempoMemoryTest, AStoredTempoIsReadBackAsADouble)
{
    SourceTempoMemory::setLastSourceTempo("/music/a.wav", 93.5f);
    SourceTempoMemory::setLastSourceTempo("/music/b.wav", 127.3f);
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/a.wav", 120.f), 93.5);
    // Stored from single precision, as the source tempo box hands it over.
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/b.wav", 120.f), double(127.3f));
    QSettings settings;
    EXPECT_EQ(settings.value("Last Source Tempo/" + SourceTempoMemory::keyFor("/music/a.wav")).toDouble(), 93.5);
}

TEST_F(SourceTempoMemoryTest, WithNothingStoredTheDefaultOr120)
{
    // A default of 0 stands for no default, and the read then gives 120.
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/new.wav", 98.f), 98.0);
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/new.wav", 0.f), 120.0);
}

TEST_F(SourceTempoMemoryTest, AStoredValueThatIsNotANumberReadsAsTheDefault)
{
    // Non-number text, empty text and the words "nan" and "inf" all fall back to the default. The
    // numeric string "140.5" afterwards is converted and read as a number.
    for (const char *text : { "fast", "", "nan", "inf" }) {
        store("/music/odd.wav", QString::fromLatin1(text));
        EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/odd.wav", 98.f), 98.0) << text;
        EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/odd.wav", 0.f), 120.0) << text;
    }
    store("/music/odd.wav", QString("140.5"));
    EXPECT_EQ(SourceTempoMemory::lastSourceTempo("/music/odd.wav", 98.f), 140.5);
}

} // namespace
