#pragma once

#include <QObject>
#include <QString>

#include <climits>
#include <memory>

namespace Vortel {

// The update check: at most once every two days it fetches a short text file
// over HTTP on a thread of its own, compares its first line with the running
// version, records the result in the settings (group "General") and signals a
// newer version when the notification policy says so. Within two days of the
// last check the version recorded then is used instead, without a request.
//
// Create, configure and call checkVersion() on the GUI thread. The signals
// come from the check thread after a fetch (connect them automatically or
// queued), or from the caller's thread for a recorded version. A signalled
// version holds only digits and '.', '_' or '-' (at most 32 characters);
// anything else the server sends is ignored, as are failed transfers and
// replies other than 200. The destructor stops a running check and waits for
// its thread.
class VersionCheck : public QObject
{
    Q_OBJECT

public:
    // When a version newer than the running one is signalled.
    enum NotifyPolicy {
        NotifyAlways = 0,
        NotifyNewerOrAfterAWeek = 1,
        NotifyNewerOrAfterTwoWeeks = 2, // the policy in use
        NotifyNewerOrAfterAMonth = 3,
        NotifyNewer = 4,
    };

    // url: the full address of the version file; empty turns the check off,
    // and only http and https addresses are fetched.
    VersionCheck(const QString &url, const QString &currentVersion);
    ~VersionCheck() override;

    // Uses the recorded version or starts the check thread; returns at once.
    // Only the first call on an object can start a thread.
    void checkVersion();

    // Decides, records and signals (see the class comment). Text that is not
    // a version is ignored.
    void handleVersion(const QString &version);

    // Whether a is newer than b, comparing the numbers between '.', '_' and
    // '-' up to the shorter text; a part that is not a number, or is 0,
    // counts as -1. So 1.8.1 is not newer than 1.8, and 1.10 is newer than 1.9.
    static bool isNewerVersion(const QString &a, const QString &b);

    // Digits separated by single '.', '_' or '-', at most 32 characters.
    static bool isVersionText(const QString &text);

    // The maker's web server: the environment variable
    // MALLEO_VERSION_CHECK_SERVER when set, else the setting "General/
    // version-check-server" when present, else the built-in default. An empty
    // value turns the check off.
    static QString serverAddress();
    static QString defaultServerAddress();

    // The version file's address on the server for the platform tag, or empty
    // when the server is empty.
    static QString versionFileUrl(const QString &server, const QString &platformTag);
    // The same on serverAddress() for this platform.
    static QString versionFileUrl();

    // Limits for the transfer, in milliseconds; they apply to checks started
    // afterwards. The defaults are 10 s to connect and 30 s in all.
    void setTimeouts(int connectMilliseconds, int totalMilliseconds);

    // The most redirections followed before a transfer is given up.
    static constexpr int maximumRedirections = 5;
    // The reply is cut after this many bytes; a version is a short first line.
    static constexpr int keptReplyBytes = 100;

    // Blocks until the check thread, if one was started, has finished; true
    // when it has. For orderly shutdown and tests.
    bool waitForCheck(unsigned long milliseconds = ULONG_MAX);

signals:
    void versionFound(QString version);
    void newerVersionFound(QString version);

private:
    class CheckThread;

    QString m_url;
    QString m_currentVersion;
    int m_policy;
    std::unique_ptr<CheckThread> m_thread;
    int m_connectTimeoutMilliseconds = 10000;
    int m_totalTimeoutMilliseconds = 30000;
};

}
