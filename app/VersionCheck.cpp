/*
 * Checks for a newer release: checkVersion() either reuses a version recorded in the settings less
 * than two days ago or starts a CheckThread, which fetches the version file with curl's multi
 * interface and passes its first non-blank line to handleVersion(). handleVersion() validates the
 * text, compares it with the running version, decides by the policy and the last notification
 * whether to signal, and records the check in the settings. Across threads, stopping goes through
 * an atomic flag and the multi handle, the latter guarded by a mutex, so requestStop() can wake a
 * waiting transfer from the owner's thread.
 */
#include "VersionCheck.h"

#include "system/System.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

namespace Vortel {

namespace {

const char *const settingsGroup = "General";
const char *const checkTimeKey = "last-version-check-time";
const char *const checkVersionKey = "last-version-check-version";
const char *const notifyTimeKey = "last-version-notify-time";
const char *const notifyVersionKey = "last-version-notify-version";
const char *const serverKey = "version-check-server";
const char *const serverVariable = "MALLEO_VERSION_CHECK_SERVER";

// A reserved name that never resolves, until there is a real server: a fresh
// install's check then fails quietly and records nothing.
const char *const builtInServer = "https://www.malleo-audio.example";

constexpr int recordedVersionDays = 2;
constexpr int maximumVersionLength = 32;

// Strict parsing, a host and an http or https scheme in any case are required; an empty address
// fails, which is how an empty url turns the check off.
bool isFetchable(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Example: "10" gives 10, while "0", "" or "x" give -1, so a 0 part compares like a non-number.
int versionPart(const QString &part)
{
    bool ok = false;
    const int n = part.toInt(&ok, 10);
    return ok && n != 0 ? n : -1;
}

}

// One HTTP request for the version file, then the version handling, on this
// thread. Stoppable from the owner's thread at any point of the transfer.
class VersionCheck::CheckThread : public QThread
{
public:
    // The timeouts are copied here, so setTimeouts() after the start does not reach this transfer.
    CheckThread(VersionCheck *check, int connectTimeoutMilliseconds,
                int totalTimeoutMilliseconds) :
        m_check(check),
        m_connectTimeoutMilliseconds(connectTimeoutMilliseconds),
        m_totalTimeoutMilliseconds(totalTimeoutMilliseconds)
    {
    }

    // Any thread: ends the transfer at its next step and skips the handling.
    void requestStop()
    {
        // The lock keeps m_multi from being cleared and freed between the test and the wakeup.
        std::lock_guard<std::mutex> lock(m_multiMutex);
        m_stop = true;
        if (m_multi) curl_multi_wakeup(m_multi);
    }

    // The client's write callback: keeps the first keptReplyBytes of the
    // body and then ends the transfer, so a long reply is not fetched whole.
    static size_t receiveData(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<CheckThread *>(user);
        const size_t bytes = size * count;
        // m_data never exceeds keptReplyBytes, so room cannot wrap. Example: with 60 bytes held,
        // 70 offered append 40, mark the reply cut and return 0.
        const size_t room = size_t(keptReplyBytes) - size_t(self->m_data.size());
        if (bytes <= room) {
            self->m_data.append(data, int(bytes));
            return bytes;
        }
        self->m_data.append(data, int(room));
        self->m_cut = true;
        return 0; // anything but the count offered ends the transfer
    }

protected:
    void run() override
    {
        const QByteArray reply = fetch();
        // m_stop is tested again because a stop may arrive after the transfer finished.
        if (reply.isEmpty() || m_stop) return;

        const QStringList lines = QString::fromUtf8(reply).split(QLatin1Char('\n'),
                                                                 Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QString version = line.trimmed();
            if (version.isEmpty()) continue; // a blank first line, or a CR alone
            // handleVersion() runs on this thread, so its signals are emitted from here.
            m_check->handleVersion(version);
            return;
        }
    }

private:
    // The body of a complete, successful (200) transfer, cut to the kept
    // bytes; empty after any failure.
    QByteArray fetch()
    {
        CURL *easy = curl_easy_init();
        if (!easy) return QByteArray();

        const QByteArray url = m_check->m_url.toUtf8();
        // The user agent is the application name and the running version separated by a blank.
        const QByteArray agent = QStringLiteral("%1 %2")
            .arg(QCoreApplication::applicationName(), m_check->m_currentVersion).toUtf8();

        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CheckThread::receiveData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.constData());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(maximumRedirections));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMilliseconds));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(m_totalTimeoutMilliseconds));
        // Timeouts must not use signals on a thread that is not the main one.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif

        CURLM *multi = curl_multi_init();
        if (!multi) {
            curl_easy_cleanup(easy);
            return QByteArray();
        }
        curl_multi_add_handle(multi, easy);
        {
            std::lock_guard<std::mutex> lock(m_multiMutex);
            // Published under the lock so requestStop() can wake the poll below.
            m_multi = multi;
        }

        // Starts as aborted so a loop left by a stop or an error never counts as complete.
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        bool done = false;
        // The loop also ends on a finished message, when nothing is running any more, or when
        // perform or poll fails.
        while (!m_stop) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done || running == 0) break;
            // Woken early by requestStop().
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }

        long status = 0;
        // The status is read before the handle is cleaned up; it is 0 when no response arrived.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

        {
            std::lock_guard<std::mutex> lock(m_multiMutex);
            // m_multi is cleared before the multi handle is freed, so a late requestStop() never
            // wakes a freed handle.
            m_multi = nullptr;
        }
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);

        // Cutting the reply ends the transfer with a write error of our own.
        const bool complete = done &&
            (result == CURLE_OK || (result == CURLE_WRITE_ERROR && m_cut));
        if (!complete || status != 200 || m_stop) return QByteArray();

        QByteArray reply = m_data;
        // The last line of a cut reply may itself be cut: "1.10" from "1.10.2".
        if (m_cut) reply.truncate(reply.lastIndexOf('\n') + 1);
        return reply;
    }

    VersionCheck *m_check; // not owned; outlives the thread
    const int m_connectTimeoutMilliseconds;
    const int m_totalTimeoutMilliseconds;
    // Written only by the check thread's write callback.
    QByteArray m_data;
    bool m_cut = false;
    // Atomic: set from the owner's thread, read by the transfer loop and run().
    std::atomic<bool> m_stop { false };
    // Guards m_multi, which is non-null only while the transfer loop may poll it.
    std::mutex m_multiMutex;
    CURLM *m_multi = nullptr;
};

VersionCheck::VersionCheck(const QString &url, const QString &currentVersion) :
    m_url(url),
    m_currentVersion(currentVersion),
    m_policy(NotifyNewerOrAfterTwoWeeks)
{
}

VersionCheck::~VersionCheck()
{
    // The thread calls back into this object: it must be gone first.
    if (m_thread) {
        // requestStop() wakes a waiting poll, so wait() does not sit out the poll timeout.
        m_thread->requestStop();
        m_thread->wait();
    }
}

void VersionCheck::setTimeouts(int connectMilliseconds, int totalMilliseconds)
{
    // Values under 1 become 1 ms, since curl gives a 0 timeout a special meaning.
    m_connectTimeoutMilliseconds = std::max(1, connectMilliseconds);
    m_totalTimeoutMilliseconds = std::max(1, totalMilliseconds);
}

bool VersionCheck::waitForCheck(unsigned long milliseconds)
{
    // True at once when no thread was started.
    return !m_thread || m_thread->wait(milliseconds);
}

void VersionCheck::checkVersion()
{
    // m_thread stays set after the thread finishes, so later calls return here.
    if (m_thread || !isFetchable(m_url)) return;

    QDateTime recordedTime;
    QString recordedVersion;
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(settingsGroup));
        recordedTime = settings.value(QLatin1String(checkTimeKey)).toDateTime();
        recordedVersion = settings.value(QLatin1String(checkVersionKey)).toString();
    }

    // A recorded version that is not one (the settings were edited) is
    // fetched again rather than trusted for another two days.
    if (recordedTime.isValid() && isVersionText(recordedVersion) &&
        QDateTime::currentDateTime() < recordedTime.addDays(recordedVersionDays)) {
        // Example: a check recorded a day ago with "1.9" hands "1.9" straight to handleVersion()
        // on this thread, with no request.
        handleVersion(recordedVersion);
        return;
    }

    m_thread = std::make_unique<CheckThread>(this, m_connectTimeoutMilliseconds,
                                             m_totalTimeoutMilliseconds);
    m_thread->start();
}

void VersionCheck::handleVersion(const QString &version)
{
    if (!isVersionText(version)) return;

    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    const QDateTime lastNotifyTime = settings.value(QLatin1String(notifyTimeKey)).toDateTime();
    const QString lastNotifyVersion =
        settings.value(QLatin1String(notifyVersionKey), m_currentVersion).toString();
    const QDateTime now = QDateTime::currentDateTime();

    auto daysPassed = [&](int days) {
        // True when no notification was ever recorded. Example: with 1.9 notified ten days ago and
        // 1.9 fetched again, the two-week policy stays quiet until fourteen days have passed.
        return !lastNotifyTime.isValid() || lastNotifyTime.addDays(days) < now;
    };

    bool notify = false;
    if (isNewerVersion(version, m_currentVersion)) {
        const bool newerThanNotified = isNewerVersion(version, lastNotifyVersion);
        switch (m_policy) {
        case NotifyAlways: notify = true; break;
        case NotifyNewerOrAfterAWeek: notify = newerThanNotified || daysPassed(7); break;
        case NotifyNewerOrAfterTwoWeeks: notify = newerThanNotified || daysPassed(14); break;
        case NotifyNewerOrAfterAMonth: notify = newerThanNotified || daysPassed(30); break;
        case NotifyNewer: notify = newerThanNotified; break;
        default: break;
        }
    }

    // The check is recorded whether or not it notifies; the notification keys change only when it
    // does.
    settings.setValue(QLatin1String(checkTimeKey), now);
    settings.setValue(QLatin1String(checkVersionKey), version);
    if (notify) {
        settings.setValue(QLatin1String(notifyTimeKey), now);
        settings.setValue(QLatin1String(notifyVersionKey), version);
    }
    settings.sync();

    // Settings are synced before either signal, and newerVersionFound comes before versionFound.
    if (notify) {
        std::cerr << "notifying of newer version \"" << version.toLocal8Bit().constData()
                  << "\"" << std::endl;
        emit newerVersionFound(version);
    }
    emit versionFound(version);
}

bool VersionCheck::isNewerVersion(const QString &a, const QString &b)
{
    static const QRegularExpression separators(QStringLiteral("[._-]"));
    // Empty parts are skipped, so "1..2" splits like "1.2". Example: "1.10" against "1.9" compares
    // 1 with 1, then 10 with 9, and is newer.
    const QStringList as = a.split(separators, Qt::SkipEmptyParts);
    const QStringList bs = b.split(separators, Qt::SkipEmptyParts);
    const int n = std::min(as.size(), bs.size());
    for (int i = 0; i < n; ++i) {
        const int x = versionPart(as.at(i));
        const int y = versionPart(bs.at(i));
        if (x > y) return true;
        if (x < y) return false;
    }
    return false;
}

bool VersionCheck::isVersionText(const QString &text)
{
    // \A and \z anchor the whole text, so a trailing newline or blank fails.
    static const QRegularExpression version(QStringLiteral("\\A[0-9]+(?:[._-][0-9]+)*\\z"));
    return text.size() <= maximumVersionLength && version.match(text).hasMatch();
}

QString VersionCheck::defaultServerAddress()
{
    return QLatin1String(builtInServer);
}

QString VersionCheck::serverAddress()
{
    if (qEnvironmentVariableIsSet(serverVariable)) {
        // An environment variable set to empty text returns empty, which turns the check off; the
        // setting is read only when the variable is unset.
        return qEnvironmentVariable(serverVariable).trimmed();
    }
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    const QVariant value = settings.value(QLatin1String(serverKey));
    // A setting that is present but empty also returns empty.
    if (value.isValid()) return value.toString().trimmed();
    return defaultServerAddress();
}

QString VersionCheck::versionFileUrl(const QString &server, const QString &platformTag)
{
    QString base = server.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base.isEmpty()) return QString();
    return QStringLiteral("%1/malleo-audio-processor-latest-version-%2.txt").arg(base, platformTag);
}

QString VersionCheck::versionFileUrl()
{
    return versionFileUrl(serverAddress(), QString::fromLatin1(platformTag()));
}

}
