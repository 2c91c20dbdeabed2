/*
 * Tests the update check against a local HTTP server and a temporary settings folder. Each fixture
 * test routes a reply, runs one VersionCheck to its end, then reads what it emitted, which
 * requests arrived and what it recorded in the General settings group. Emitted gathers signals
 * through direct connections, so it sees them from the check's worker thread as well as from the
 * caller's thread. Parameterised suites cover the notice policy, version ordering, accepted
 * version text and reply handling. Other tests cover redirects, timeouts, cut-short replies,
 * destruction mid-check and the order in which the server address is looked up.
 */
#include "app/VersionCheck.h"
#include "system/System.h"

#include "TestHttpServer.h"
#include "support/QtTestApplication.h"
#include "support/TemporarySettingsFolder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

using Vortel::VersionCheck;

namespace {

// A version text for a test's name: between angle brackets, bytes outside
// printable ASCII written as \xNN, so that every case reads distinctly.
std::string shown(const char *text)
{
    // Copies printable ASCII from space to tilde as it is and writes any other byte as a
    // four-character escape, so "1.9\r" shows as <1.9\x0D>.
    std::string out = "<";
    for (const char *p = text; *p; ++p) {
        // Casting to unsigned char makes bytes above 0x7F compare as 128–255 rather than as
        // negatives, and print as two hex digits.
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch >= 0x20 && ch < 0x7f) {
            out += char(ch);
        } else {
            // Eight bytes hold the four characters of \xNN and the terminator, with room to spare.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", ch);
            out += escaped;
        }
    }
    return out + ">";
}

// The path that versionFileUrl is expected to build for the "osx" platform; routes and request
// checks compare against it.
const QByteArray versionPath = "/malleo-audio-processor-latest-version-osx.txt";

// What a check emitted, in order, from whichever thread emitted it.
class Emitted
{
public:
    // Direct connections run the lambdas on whichever thread emits, with no event loop needed
    // here. Each signal becomes a string such as "newer 1.9", kept in the order it was emitted.
    explicit Emitted(VersionCheck &check)
    {
        QObject::connect(&check, &VersionCheck::newerVersionFound, &check,
                         [this](const QString &v) { add("newer " + v); }, Qt::DirectConnection);
        QObject::connect(&check, &VersionCheck::versionFound, &check,
                         [this](const QString &v) { add("found " + v); }, Qt::DirectConnection);
    }

    // Returns a copy taken under the lock, so the caller can read while the worker thread may
    // still append.
    QStringList all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_signals;
    }

private:
    void add(const QString &s)
    {
        QMutexLocker lock(&m_mutex);
        m_signals.append(s);
    }

    // Mutable so that the const all() can lock it.
    mutable QMutex m_mutex;
    QStringList m_signals;
};

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static flag is shared by every fixture derived from this one, so initialiseNetwork
        // runs only on the first SetUp in the process.
        static bool networkStarted = false;
        if (!networkStarted) {
            Vortel::initialiseNetwork();
            networkStarted = true;
        }
        // Stops the test if the temporary settings folder could not be made, so no check writes to
        // the real settings.
        ASSERT_TRUE(m_settings.isValid());
    }

    // Reads from the General group, where the check's keys such as last-version-check-time are
    // stored.
    static QVariant setting(const char *key)
    {
        QSettings settings;
        settings.beginGroup("General");
        return settings.value(key);
    }

    static void record(const char *key, const QVariant &value)
    {
        QSettings settings;
        settings.beginGroup("General");
        settings.setValue(key, value);
    }

    // Uses 86400 seconds a day, so daysAgo(13.9) is 1,200,960 seconds back. Fractional days let
    // notice cases sit just either side of two weeks.
    static QDateTime daysAgo(double days)
    {
        return QDateTime::currentDateTime().addSecs(qint64(-days * 86400));
    }

    // True only for a valid date within 120 seconds of now, in either direction.
    static bool isAboutNow(const QVariant &value)
    {
        const QDateTime t = value.toDateTime();
        return t.isValid() && std::abs(t.secsTo(QDateTime::currentDateTime())) < 120;
    }

    QString url(const QByteArray &path = versionPath) const
    {
        return m_server.baseUrl() + QString::fromLatin1(path);
    }

    // Runs one whole check of the address and answers what was emitted.
    QStringList runCheck(const QString &address, int totalMilliseconds = 10000)
    {
        // 1.8 is the running version throughout, so a served 1.9 counts as newer and a served 1.8
        // does not.
        VersionCheck check(address, QStringLiteral("1.8"));
        // The second value is the one the stalled-server test shortens to 300 ms and the
        // long-reply test raises to a minute.
        check.setTimeouts(5000, totalMilliseconds);
        Emitted emitted(check);
        check.checkVersion();
        // A minute-long wait means a hung check fails this expectation instead of blocking. The
        // signals are read only after the check has finished.
        EXPECT_TRUE(check.waitForCheck(60000));
        return emitted.all();
    }

    // The server's thread needs the application object first.
    QApplication &m_application = TestSupport::qtTestApplication();
    // Declared before the server, so the settings folder exists before anything the server thread
    // does.
    TestSupport::TemporarySettingsFolder m_settings;
    TestHttpServer m_server;
};

TEST_F(UpdateCheck, FetchesTheVersionFileThenSignalsAndRecordsANewerVersion)
{
    m_server.route(versionPath, TestHttpServer::text("1.9\n"));
    const QString address = VersionCheck::versionFileUrl(m_server.baseUrl(), "osx");
    // versionFileUrl appends the platform's file name to the base address given.
    EXPECT_EQ(address, url());

    ::testing::internal::CaptureStderr();
    const QStringList emitted = runCheck(address);
    // The notice line goes to stderr only when a newer version is signalled.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "notifying of newer version \"1.9\"\n");
    // The newer signal comes before the found signal.
    EXPECT_EQ(emitted, (QStringList{ "newer 1.9", "found 1.9" }));

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).method, "GET");
    EXPECT_EQ(requests.at(0).path, versionPath);
    // The user agent ends with the running version passed to the constructor.
    EXPECT_EQ(requests.at(0).headers.value("user-agent"), "Malleo Audio Processor 1.8");

    // Both the check keys and the notice keys are written after a newer version is signalled.
    EXPECT_TRUE(isAboutNow(setting("last-version-check-time")));
    EXPECT_EQ(setting("last-version-check-version").toString(), "1.9");
    EXPECT_TRUE(isAboutNow(setting("last-version-notify-time")));
    EXPECT_EQ(setting("last-version-notify-version").toString(), "1.9");
}

TEST_F(UpdateCheck, SignalsReachAReceiverOnTheGuiThreadQueued)
{
    m_server.route(versionPath, TestHttpServer::text("1.9\n"));
    VersionCheck check(url(), "1.8");
    // window lives on this thread, so the connection is queued. The lambda runs only when posted
    // events here are delivered.
    QObject window;
    QStringList received;
    QObject::connect(&check, &VersionCheck::newerVersionFound, &window, [&](const QString &v) {
        EXPECT_EQ(QThread::currentThread(), window.thread());
        received.append(v);
    });
    check.checkVersion();
    ASSERT_TRUE(check.waitForCheck(60000));
    EXPECT_TRUE(received.isEmpty()); // not before this thread's event loop runs
    // Delivers the queued call, which must run on window's thread.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(received, QStringList{ "1.9" });
}

TEST_F(UpdateCheck, RunningVersionIsFoundButNotSignalled)
{
    m_server.route(versionPath, TestHttpServer::text("1.8\n"));
    EXPECT_EQ(runCheck(url()), QStringList{ "found 1.8" });
    EXPECT_EQ(setting("last-version-check-version").toString(), "1.8");
    EXPECT_TRUE(isAboutNow(setting("last-version-check-time")));
    // No notice keys are written when nothing newer was signalled.
    EXPECT_FALSE(setting("last-version-notify-time").isValid());
    EXPECT_FALSE(setting("last-version-notify-version").isValid());
}

TEST_F(UpdateCheck, RecentRecordedVersionIsUsedWithoutARequest)
{
    // A one-day-old record is reused, so the 2.5 on the server must never be requested.
    record("last-version-check-time", daysAgo(1));
    record("last-version-check-version", "1.9");
    m_server.route(versionPath, TestHttpServer::text("2.5\n"));

    VersionCheck check(url(), "1.8");
    Emitted emitted(check);
    check.checkVersion();
    // Handled at once, on this thread.
    EXPECT_EQ(emitted.all(), (QStringList{ "newer 1.9", "found 1.9" }));
    // Waited on anyway, so the check has fully finished before the server's request list is read.
    check.waitForCheck();
    EXPECT_TRUE(m_server.requests().isEmpty());
    // The check time is refreshed even though no request was made.
    EXPECT_TRUE(isAboutNow(setting("last-version-check-time")));
}

TEST_F(UpdateCheck, OlderRecordFetchesAgain)
{
    // A three-day-old record is too old to reuse, so the file is fetched again.
    record("last-version-check-time", daysAgo(3));
    record("last-version-check-version", "1.8");
    m_server.route(versionPath, TestHttpServer::text("1.9\n"));
    EXPECT_EQ(runCheck(url()), (QStringList{ "newer 1.9", "found 1.9" }));
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(setting("last-version-check-version").toString(), "1.9");
}

TEST_F(UpdateCheck, RecordThatIsNotAVersionFetchesAgain)
{
    record("last-version-check-time", daysAgo(1));
    // A recent record that fails isVersionText is not used.
    record("last-version-check-version", "<b>9</b>");
    m_server.route(versionPath, TestHttpServer::text("1.8\n"));
    EXPECT_EQ(runCheck(url()), QStringList{ "found 1.8" });
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(UpdateCheck, OnlyOneCheckPerObject)
{
    m_server.route(versionPath, TestHttpServer::text("1.8\n"));
    VersionCheck check(url(), "1.8");
    // The first call fetches. The wait means the second call only starts after the first one has
    // finished.
    check.checkVersion();
    check.waitForCheck();
    // Now recorded as well: neither path fetches again.
    check.checkVersion();
    check.waitForCheck();
    EXPECT_EQ(m_server.requests().size(), 1);
}

struct NoticeCase {
    const char *version;
    const char *lastNotified; // nullptr: never signalled
    // Ignored when lastNotified is null.
    double notifiedDaysAgo;
    bool signalled;
};

// Found by gtest through argument-dependent lookup; names each parameter in the test output.
void PrintTo(const NoticeCase &c, std::ostream *os)
{
    *os << shown(c.version);
    if (c.lastNotified) {
        *os << " after " << shown(c.lastNotified) << " " << c.notifiedDaysAgo << " days ago";
    } else {
        *os << " never signalled before";
    }
}

class UpdateNotice : public UpdateCheck, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(UpdateNotice, FollowsTheTwoWeekPolicy)
{
    const NoticeCase c = GetParam();
    // With no last notified version, no notice keys exist, as on a first run.
    if (c.lastNotified) {
        record("last-version-notify-version", c.lastNotified);
        record("last-version-notify-time", daysAgo(c.notifiedDaysAgo));
    }
    VersionCheck check(url(), "1.8");
    Emitted emitted(check);
    ::testing::internal::CaptureStderr();
    // handleVersion is called directly on this thread, so the server is never asked.
    check.handleVersion(c.version);
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const QString v = QString::fromLatin1(c.version);
    if (c.signalled) {
        EXPECT_EQ(emitted.all(), (QStringList{ "newer " + v, "found " + v }));
        EXPECT_EQ(setting("last-version-notify-version").toString(), v);
        EXPECT_TRUE(isAboutNow(setting("last-version-notify-time")));
        EXPECT_NE(errors.find("notifying of newer version"), std::string::npos);
    } else {
        EXPECT_EQ(emitted.all(), QStringList{ "found " + v });
        EXPECT_EQ(errors, "");
        // A version that is not signalled leaves the earlier notice record unchanged.
        if (c.lastNotified) {
            EXPECT_EQ(setting("last-version-notify-version").toString(), c.lastNotified);
        }
    }
    // The checked version is recorded whether or not it was signalled.
    EXPECT_EQ(setting("last-version-check-version").toString(), v);
}

// Cases at 13.9 and 14.1 days sit either side of two weeks. 1.8.1 against the running 1.8 compares
// only two parts, finds them equal and does not signal.
INSTANTIATE_TEST_SUITE_P(Policy, UpdateNotice, ::testing::Values(
    NoticeCase{ "1.9", nullptr, 0, true },     // first time
    NoticeCase{ "1.9", "1.9", 5, false },      // already told
    NoticeCase{ "1.9", "1.9", 13.9, false },
    NoticeCase{ "1.9", "1.9", 14.1, true },    // told again after two weeks
    NoticeCase{ "2.0", "1.9", 1, true },       // newer than the last told
    NoticeCase{ "1.9", "2.0", 1, false },
    NoticeCase{ "1.8", nullptr, 0, false },    // the running version
    NoticeCase{ "1.7", nullptr, 0, false },
    NoticeCase{ "1.8.1", nullptr, 0, false })); // parts beyond the shorter not looked at

struct CompareCase {
    const char *a;
    const char *b;
    bool newer;
};

void PrintTo(const CompareCase &c, std::ostream *os)
{
    *os << shown(c.a) << " against " << shown(c.b);
}

class VersionOrder : public ::testing::TestWithParam<CompareCase> {};

TEST_P(VersionOrder, ComparesNumbersUpToTheShorterText)
{
    EXPECT_EQ(VersionCheck::isNewerVersion(GetParam().a, GetParam().b), GetParam().newer)
        << GetParam().a << " against " << GetParam().b;
}

// 1.10 against 1.9 compares 1 with 1, then 10 with 9, so it is newer. 1.08 and 1.8 both read 8 in
// the second part. 1_9 against 1-8 shows that underscore and dash split parts as a dot does.
INSTANTIATE_TEST_SUITE_P(Pairs, VersionOrder, ::testing::Values(
    CompareCase{ "1.9", "1.8", true }, CompareCase{ "1.8", "1.9", false },
    CompareCase{ "1.8", "1.8", false }, CompareCase{ "1.8.1", "1.8", false },
    CompareCase{ "1.10", "1.9", true }, CompareCase{ "1.08", "1.8", false },
    CompareCase{ "1.8", "1.08", false }, CompareCase{ "1.1", "1.0", true },
    CompareCase{ "1.0", "1.1", false }, CompareCase{ "2", "1.99", true },
    CompareCase{ "1_9", "1-8", true }, CompareCase{ "1..9", "1.8", true },
    CompareCase{ "", "1.8", false }, CompareCase{ "1.8", "", false },
    CompareCase{ "1.x", "1.0", false }, // both second parts count as -1
    CompareCase{ "1.9", "1.x", true }));

struct TextCase {
    const char *text;
    bool version;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << shown(c.text);
}

class VersionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(VersionText, IsDigitsSeparatedByDotUnderscoreOrDash)
{
    EXPECT_EQ(VersionCheck::isVersionText(QString::fromUtf8(GetParam().text)), GetParam().version)
        << GetParam().text;
}

// 32 characters is the longest text accepted. A trailing space, a carriage return, a leading v,
// markup or an empty part each makes the text fail.
INSTANTIATE_TEST_SUITE_P(Texts, VersionText, ::testing::Values(
    TextCase{ "1.9", true }, TextCase{ "1", true }, TextCase{ "10_2-3", true },
    TextCase{ "12345678901234567890123456789012", true },  // 32 characters
    TextCase{ "123456789012345678901234567890123", false }, // 33
    TextCase{ "", false }, TextCase{ "1..9", false }, TextCase{ ".1", false },
    TextCase{ "1.", false }, TextCase{ "1.9 ", false }, TextCase{ "v1.9", false },
    TextCase{ "<b>1.9</b>", false }, TextCase{ "1.9\r", false },
    TextCase{ "\xef\xbc\x91.\xef\xbc\x99", false })); // full-width digits

struct ReplyCase {
    const char *name;
    int status;
    const char *body;
    const char *version; // nullptr: ignored
};

// Prints only the case name, because bodies hold line breaks and markup.
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdateReply : public UpdateCheck, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UpdateReply, FirstLineIsUsedOnlyFromAGoodReply)
{
    const ReplyCase c = GetParam();
    // The same route serves each case's body with that case's status.
    m_server.route(versionPath, TestHttpServer::text(c.body, c.status));
    const QStringList emitted = runCheck(url());
    EXPECT_EQ(m_server.requests().size(), 1);
    if (c.version) {
        // found is the last signal, because newer may come before it.
        EXPECT_EQ(emitted.last(), QStringLiteral("found ") + c.version);
        EXPECT_EQ(setting("last-version-check-version").toString(), c.version);
    } else {
        EXPECT_TRUE(emitted.isEmpty()) << emitted.join(", ").toStdString();
        // A rejected reply records nothing, neither the time nor the version.
        EXPECT_FALSE(setting("last-version-check-time").isValid());
        EXPECT_FALSE(setting("last-version-check-version").isValid());
    }
}

// A non-success status rejects a body that would otherwise parse. Blank lines and whitespace-only
// lines before the version are skipped, but a first non-blank line that is not a version fails the
// whole reply.
INSTANTIATE_TEST_SUITE_P(Replies, UpdateReply, ::testing::Values(
    ReplyCase{ "plain", 200, "1.9", "1.9" },
    ReplyCase{ "blank lines first", 200, "\n\n\r\n  \n1.9\nnotes\n", "1.9" },
    ReplyCase{ "crlf", 200, "1.8.2\r\n", "1.8.2" },
    ReplyCase{ "error page", 404, "1.9\n", nullptr },
    ReplyCase{ "server error", 500, "2.0\n", nullptr },
    ReplyCase{ "empty", 200, "", nullptr },
    ReplyCase{ "html", 200, "<html><body>1.9</body></html>\n", nullptr },
    ReplyCase{ "markup first", 200, "<script>alert(1)</script>\n1.9\n", nullptr },
    ReplyCase{ "words", 200, "1.9 is out\n", nullptr }));

TEST_F(UpdateCheck, LongReplyIsCutAndTheTransferEnded)
{
    // The headers announce 100 MB and the server then sends no more: only a
    // transfer ended by the cut gets the version before the timeout.
    TestHttpServer::Response response = TestHttpServer::text("1.9\n" + QByteArray(500, 'x'));
    // Trickle mode matches the comment above: the headers announce a long body and the server then
    // stops sending.
    response.mode = TestHttpServer::Response::Trickle;
    m_server.route(versionPath, response);
    // The total timeout is raised to a minute, so only cutting the transfer short can deliver the
    // version in time.
    EXPECT_EQ(runCheck(url(), 60000), (QStringList{ "newer 1.9", "found 1.9" }));
}

TEST_F(UpdateCheck, VersionLineCutShortIsNotTaken)
{
    // 96 line feeds, then "1.10.3": the kept 100 bytes end in "1.10".
    m_server.route(versionPath, TestHttpServer::text(QByteArray(96, '\n') + "1.10.3\n"));
    // The kept "1.10" is followed by nothing, so it is not a full line and nothing is emitted.
    EXPECT_TRUE(runCheck(url()).isEmpty());
    EXPECT_FALSE(setting("last-version-check-time").isValid());
}

TEST_F(UpdateCheck, StalledServerTimesOut)
{
    TestHttpServer::Response stall;
    stall.mode = TestHttpServer::Response::Stall;
    m_server.route(versionPath, stall);
    // A 300 ms total timeout ends the stalled transfer quickly.
    EXPECT_TRUE(runCheck(url(), 300).isEmpty());
    // The request did reach the server before the timeout.
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_FALSE(setting("last-version-check-time").isValid());
}

TEST_F(UpdateCheck, RefusedConnectionIsIgnored)
{
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing it then leaves a port with nothing
    // listening, so the connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_TRUE(runCheck(QStringLiteral("http://127.0.0.1:%1/v.txt").arg(port)).isEmpty());
    EXPECT_FALSE(setting("last-version-check-time").isValid());
}

TEST_F(UpdateCheck, RedirectLoopStops)
{
    // The path redirects to itself, so only the redirection limit can end the loop.
    m_server.route(versionPath, TestHttpServer::redirect(versionPath));
    EXPECT_TRUE(runCheck(url()).isEmpty());
    // The first request plus one for each allowed redirection; the redirection after that is not
    // followed.
    EXPECT_EQ(m_server.requests().size(), VersionCheck::maximumRedirections + 1);
    EXPECT_FALSE(setting("last-version-check-time").isValid());
}

TEST_F(UpdateCheck, RedirectIsFollowedWithTheReferrer)
{
    // A permanent 301 is followed in the same way as the default redirect status.
    m_server.route("/old.txt", TestHttpServer::redirect("/new.txt", 301));
    m_server.route("/new.txt", TestHttpServer::text("1.9\n"));
    EXPECT_EQ(runCheck(url("/old.txt")), (QStringList{ "newer 1.9", "found 1.9" }));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).path, "/new.txt");
    // The Referer header carries the address that was first requested.
    EXPECT_EQ(requests.at(1).headers.value("referer"), url("/old.txt").toUtf8());
}

TEST_F(UpdateCheck, OnlyHttpAndHttpsAreFetched)
{
    // The temporary settings folder doubles as scratch space for the local file.
    const QString file = m_settings.path() + "/version.txt";
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("9.9\n");
    }
    const QByteArray fileUrl = QUrl::fromLocalFile(file).toEncoded();

    // Not as the address, and not as a redirection.
    EXPECT_TRUE(runCheck(QString::fromUtf8(fileUrl)).isEmpty());
    m_server.route(versionPath, TestHttpServer::redirect(fileUrl));
    EXPECT_TRUE(runCheck(url()).isEmpty());
    // Only the redirecting request arrived; the file URL it pointed to was not fetched.
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_FALSE(setting("last-version-check-time").isValid());
}

TEST_F(UpdateCheck, DestroyingStopsARunningCheck)
{
    TestHttpServer::Response stall;
    stall.mode = TestHttpServer::Response::Stall;
    m_server.route(versionPath, stall);

    auto check = std::make_unique<VersionCheck>(url(), "1.8");
    // Both timeouts are a minute, so only destruction can end this check quickly.
    check->setTimeouts(60000, 60000);
    Emitted emitted(*check);
    check->checkVersion();
    // Polls for up to about ten seconds until the request arrives, so the check is mid-transfer
    // when it is destroyed.
    for (int i = 0; i < 1000 && m_server.requests().isEmpty(); ++i) QThread::msleep(10);
    ASSERT_EQ(m_server.requests().size(), 1);

    // Only a guard against waiting out the minute-long timeout.
    QElapsedTimer timer;
    timer.start();
    check.reset();
    EXPECT_LT(timer.elapsed(), 30000);
    // A check destroyed mid-transfer emits nothing and records nothing.
    EXPECT_TRUE(emitted.all().isEmpty());
    EXPECT_FALSE(setting("last-version-check-time").isValid());
}

TEST(UpdateCheckInterface, DeclaresItsTwoSignalsInOrderAndNoSlots)
{
    const QMetaObject &meta = VersionCheck::staticMetaObject;
    QStringList signalList, slotList;
    // Starting at methodOffset skips QObject's own methods, so only the methods VersionCheck
    // declares are listed.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const QString signature = QString::fromLatin1(method.methodSignature());
        if (method.methodType() == QMetaMethod::Signal) signalList.append(signature);
        if (method.methodType() == QMetaMethod::Slot) slotList.append(signature);
    }
    // The signals are listed in their declaration order.
    EXPECT_EQ(signalList, (QStringList{ "versionFound(QString)", "newerVersionFound(QString)" }));
    EXPECT_EQ(slotList, QStringList{});
}

class ServerAddress : public UpdateCheck {
protected:
    void SetUp() override
    {
        UpdateCheck::SetUp();
        // The variable's earlier state is saved and then removed, so each test starts from the
        // setting and the built-in address alone. TearDown restores whether it was set and its
        // value.
        m_hadVariable = qEnvironmentVariableIsSet(variable);
        m_oldVariable = qgetenv(variable);
        qunsetenv(variable);
    }
    void TearDown() override
    {
        if (m_hadVariable) qputenv(variable, m_oldVariable);
        else qunsetenv(variable);
    }

    static constexpr const char *variable = "MALLEO_VERSION_CHECK_SERVER";
    bool m_hadVariable = false;
    QByteArray m_oldVariable;
};

TEST_F(ServerAddress, EnvironmentThenSettingThenBuiltIn)
{
    // With neither the variable nor the setting present, the built-in address is used.
    EXPECT_EQ(VersionCheck::serverAddress(), "https://www.malleo-audio.example");
    EXPECT_EQ(VersionCheck::versionFileUrl(),
              "https://www.malleo-audio.example/malleo-audio-processor-latest-version-osx.txt");

    // The setting overrides the built-in address. The trailing slash is kept and the file name is
    // appended straight after it.
    record("version-check-server", "http://updates.test/malleo/");
    EXPECT_EQ(VersionCheck::serverAddress(), "http://updates.test/malleo/");
    EXPECT_EQ(VersionCheck::versionFileUrl(),
              "http://updates.test/malleo/malleo-audio-processor-latest-version-osx.txt");

    // The environment variable overrides the setting.
    qputenv(variable, m_server.baseUrl().toUtf8());
    EXPECT_EQ(VersionCheck::serverAddress(), m_server.baseUrl());
    EXPECT_EQ(VersionCheck::versionFileUrl(), url());
}

TEST_F(ServerAddress, EmptyTurnsTheCheckOff)
{
    m_server.route(versionPath, TestHttpServer::text("1.9\n"));
    record("version-check-server", m_server.baseUrl());
    // The variable is set, though empty, and wins over the setting that points at the live server;
    // the test expects no address and no signals.
    qputenv(variable, "");
    EXPECT_EQ(VersionCheck::versionFileUrl(), QString());
    EXPECT_TRUE(runCheck(VersionCheck::versionFileUrl()).isEmpty());

    qunsetenv(variable);
    record("version-check-server", "");
    EXPECT_EQ(VersionCheck::versionFileUrl(), QString());
    EXPECT_TRUE(runCheck(VersionCheck::versionFileUrl()).isEmpty());

    // Off means no recorded version is used either.
    record("last-version-check-time", daysAgo(1));
    record("last-version-check-version", "1.9");
    EXPECT_TRUE(runCheck(QString()).isEmpty());
    // None of the three runs reached the server.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

}
