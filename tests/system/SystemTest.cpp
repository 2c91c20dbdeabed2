/*
 * Exercises the platform helpers. It runs the multiprocessor query from several threads at once
 * and checks processStatus against live, reaped and process-group ids. It checks that DSP start-up
 * turns on denormals-as-zero for the calling thread, and checks the platform tag and a monotonic
 * clock. It also checks the operators that print Qt strings and URLs to std::ostream and
 * std::strings to QDebug.
 */
#include "system/System.h"

#include "platform/VectorOps.h"

#include <QString>
#include <QUrl>
#include <QDebug>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(System, MultiprocessorAnswerIsStableAcrossThreads)
{
    // The expected answer comes from the same sysconf query, so the test holds on single- and
    // multi-core hosts alike.
    const bool expected = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    std::vector<std::thread> threads;
    // Slots start at 0 and workers write 1 or 2, so a slot left at 0 shows a thread that never
    // stored its answer; each thread writes only its own slot.
    std::vector<char> answers(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&answers, i] { answers[i] = Vortel::isMultiprocessor() ? 1 : 2; });
    for (auto &t : threads) t.join();
    for (char a : answers) EXPECT_EQ(a, expected ? 1 : 2);
    EXPECT_EQ(Vortel::isMultiprocessor(), expected);
}

TEST(System, ProcessStatus)
{
    EXPECT_EQ(Vortel::processStatus(getpid()), 0);
    // 0 and negative ids name process groups (kill would signal our own group
    // and succeed): they are not a process.
    EXPECT_EQ(Vortel::processStatus(0), 1);
    EXPECT_EQ(Vortel::processStatus(-1), 1);
    EXPECT_EQ(Vortel::processStatus(-getpid()), 1);

    // A child that has exited and been reaped no longer exists.
    const pid_t child = fork();
    // The child leaves with _exit, skipping the atexit handlers and test teardown it inherited
    // through fork.
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    // Reaping with waitpid removes the zombie; until then the id would still name a process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Vortel::processStatus(int(child)), 1);
}

TEST(System, ProcessStatusCountsAProcessWeMayNotSignal)
{
    if (geteuid() == 0) {
        // As root every signal is permitted; init is still a live process.
        EXPECT_EQ(Vortel::processStatus(1), 0);
        return;
    }
    EXPECT_EQ(Vortel::processStatus(1), 0); // EPERM: it exists
}

TEST(System, InitialiseDspSetsDenormalsAsZeroOnThisThread)
{
    const bool before = Vortel::Vector::denormalsAreZero();
    // Cleared first, so the check below shows that initialiseDsp itself set the flag.
    Vortel::Vector::setDenormalsAreZero(false);
    Vortel::initialiseDsp();
    Vortel::initialiseDsp(); // again does no harm
#if defined(__x86_64__)
    EXPECT_TRUE(Vortel::Vector::denormalsAreZero());
    bool other = false;
    // The worker clears its own flag and then calls enableDenormalsAsZero, showing the call acts
    // on whichever thread makes it.
    std::thread t([&other] {
        Vortel::Vector::setDenormalsAreZero(false);
        Vortel::enableDenormalsAsZero();
        other = Vortel::Vector::denormalsAreZero();
    });
    t.join();
    EXPECT_TRUE(other);
#endif
    Vortel::Vector::setDenormalsAreZero(before);
}

TEST(System, PlatformTagAndMonotonicTime)
{
    EXPECT_STREQ(Vortel::platformTag(), "osx");
    Vortel::MonotonicTime a, b;
    Vortel::monotonicTime(a);
    usleep(2000);
    Vortel::monotonicTime(b);
    EXPECT_GE(a.nsec, 0);
    EXPECT_LT(a.nsec, 1000000000);
    // For example a = {5, 999000000} and b = {6, 1200000} give 1 - 0.9978 = 0.0022 s, above the
    // 1.5 ms bound for a 2 ms sleep.
    const double elapsed = (b.sec - a.sec) + (b.nsec - a.nsec) * 1e-9;
    EXPECT_GT(elapsed, 0.0015);
}

TEST(System, StreamHelpers)
{
    std::ostringstream out;
    out << QString("abc def") << " " << QUrl("file:///tmp/x.wav");
    EXPECT_EQ(out.str(), "abc def <file:///tmp/x.wav>");

    QString text;
    {
        QDebug d(&text);
        // QDebug quotes each std::string and by default puts a space after every item, the last
        // one included.
        d << std::string("one") << std::string("two");
    }
    EXPECT_EQ(text.toStdString(), "\"one\" \"two\" ");
    QString tight;
    {
        QDebug d(&tight);
        // nospace() drops the separating spaces but keeps the quotes.
        d.nospace() << std::string("a") << std::string("b");
    }
    EXPECT_EQ(tight.toStdString(), "\"a\"\"b\"");
}
