#pragma once

// Runs one test of this test program in a fresh process inside an ALSA
// capture set-up: the forked child starts the program again with a filter
// for that one (disabled) test, so it begins without the threads that the
// tests before it left behind (a forked copy of them could deadlock). The
// child tells its findings through a file of "key value" lines.

#include "support/AlsaCapture.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace FreshProcess {

// In the child: the file to write findings to; empty in a normal run.
inline QString resultsPath()
{
    const char *path = std::getenv("MALLEO_CHILD_RESULTS");
    return path ? QString::fromLocal8Bit(path) : QString();
}

inline void writeResults(const QMap<QString, QString> &results)
{
    QFile file(resultsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QTextStream out(&file);
    for (auto i = results.begin(); i != results.end(); ++i) out << i.key() << ' ' << i.value() << '\n';
}

// Runs the disabled test `name` ("Suite.DISABLED_Name") in the capture's
// set-up with the given environment added; its exit status (0 when it
// passed) and its findings.
inline int run(TestSupport::AlsaCapture &alsa, const std::string &name, const QMap<QString, QString> &environment,
               QMap<QString, QString> &results, double timeoutSeconds = 120.0)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("results");
    const std::string resultsFile = path.toStdString();
    const std::string capture = alsa.capturePath();
    const int status = alsa.runInChild([&] {
        for (auto i = environment.begin(); i != environment.end(); ++i)
            setenv(i.key().toLocal8Bit().constData(), i.value().toLocal8Bit().constData(), 1);
        setenv("MALLEO_CHILD_RESULTS", resultsFile.c_str(), 1);
        setenv("MALLEO_CHILD_CAPTURE", capture.c_str(), 1);
        const std::string filter = "--gtest_filter=" + name;
        execl("/proc/self/exe", "test_app", filter.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char *>(nullptr));
        return 127;
    }, timeoutSeconds);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        QString key;
        while (!(key = in.readLine()).isNull()) {
            const int space = key.indexOf(' ');
            if (space > 0) results.insert(key.left(space), key.mid(space + 1));
        }
    }
    return status;
}

// In the child: stereo float frames captured so far.
inline long capturedFrames()
{
    const char *path = std::getenv("MALLEO_CHILD_CAPTURE");
    return path ? long(QFile(QString::fromLocal8Bit(path)).size() / long(2 * sizeof(float))) : 0;
}

}
