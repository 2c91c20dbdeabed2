/*
 * Tests the profiling points and the table they report to. A ProfilePoint times a span and, while
 * recording is switched on, adds it to ProfileTable::instance(). The table's report lists each
 * name with its count, average, total and worst case under six headings. Whether recording is on
 * is process-wide, so the Recording guard puts it back after each test. The MALLEO_PROFILE
 * start-up reading can only be checked in a child process started through googletest's death-test
 * machinery. Each test uses its own names, so counts in the shared table do not mix between tests.
 */
#include "system/ProfileTable.h"
#include "system/Profiler.h"

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Vortel::ProfilePoint;
using Vortel::ProfileTable;

namespace {

// Switches recording for one test and back to what it was.
struct Recording {
    // Keeps the earlier state so the destructor can restore it for later tests in the same
    // process.
    explicit Recording(bool on) : previous(ProfileTable::isEnabled()) { ProfileTable::setEnabled(on); }
    ~Recording() { ProfileTable::setEnabled(previous); }
    bool previous;
};

bool reportHas(const char *text)
{
    return ProfileTable::instance().report().find(text) != std::string::npos;
}

// Runs `body` in a fresh copy of this test program started with
// MALLEO_PROFILE set to `value` (unset for null), so that the environment is
// read at start-up as the application reads it; the child's exit status is
// body's answer.
void expectInFreshProcess(const char *value, bool (*body)(), const char *what)
{
    // The threadsafe death-test style re-executes the test program instead of forking, so the
    // child reads MALLEO_PROFILE at start-up as the application does; the earlier style is
    // restored at the end.
    const std::string previousStyle = ::testing::GTEST_FLAG(death_test_style);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    const char *old = std::getenv("MALLEO_PROFILE");
    // The value is copied because a later setenv may overwrite the string that getenv returned.
    const std::string saved = old ? old : "";
    if (value) setenv("MALLEO_PROFILE", value, 1);
    else unsetenv("MALLEO_PROFILE");
    // Exit code 0 means body returned true; the empty pattern accepts any output on stderr.
    EXPECT_EXIT(std::exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "") << what;
    if (old) setenv("MALLEO_PROFILE", saved.c_str(), 1);
    else unsetenv("MALLEO_PROFILE");
    ::testing::GTEST_FLAG(death_test_style) = previousStyle;
}

} // namespace

TEST(ProfilePoint, RecordsNothingUnlessTheEnvironmentSwitchesItOn)
{
    // A lambda without captures converts to the plain function pointer that expectInFreshProcess
    // takes.
    static bool (*const recordsNothing)() = [] {
        static const char name[] = "Test::byDefault";
        { ProfilePoint p(name); }
        return !ProfileTable::isEnabled() && !reportHas(name);
    };
    static bool (*const records)() = [] {
        static const char name[] = "Test::byEnvironment";
        { ProfilePoint p(name); }
        // "(1):" also checks that exactly one call was recorded under the name.
        return ProfileTable::isEnabled() && reportHas("Test::byEnvironment(1):");
    };
    expectInFreshProcess(nullptr, recordsNothing, "unset");
    expectInFreshProcess("0", recordsNothing, "0");
    expectInFreshProcess("", recordsNothing, "empty");
    expectInFreshProcess("1", records, "1");
    expectInFreshProcess("yes", records, "yes");
}

TEST(ProfileTable, EnvironmentValuesThatSwitchRecordingOn)
{
    for (const char *on : {"1", "on", "yes", "true", "TRUE"}) EXPECT_TRUE(ProfileTable::enabledByEnvironment(on)) << on;
    // Only listed words switch recording on; a number such as "2" does not.
    for (const char *off : {"0", "", "off", "no", "false", "2"}) EXPECT_FALSE(ProfileTable::enabledByEnvironment(off)) << off;
    EXPECT_FALSE(ProfileTable::enabledByEnvironment(nullptr));
}

TEST(ProfilePoint, ElapsedTimeBorrowsASecond)
{
    // 10.900000 s to 11.100000 s: 200 ms, not -800 ms.
    EXPECT_FLOAT_EQ(ProfilePoint::elapsedMilliseconds(10, 900000, 11, 100000), 200.0f);
    // From 10.0 s to 12.5 s: 2 s plus 500000 µs is 2500 ms.
    EXPECT_FLOAT_EQ(ProfilePoint::elapsedMilliseconds(10, 0, 12, 500000), 2500.0f);
    EXPECT_FLOAT_EQ(ProfilePoint::elapsedMilliseconds(5, 5, 5, 5), 0.0f);
}

TEST(ProfileTable, TotalsCountsAndWorstCase)
{
    ProfileTable table;
    static const char a[] = "Test::alpha";
    table.accumulate(a, 4.0f);
    // Expected report: average 5 / 2 = 2.5 ms, total 5 ms, worst 4 ms.
    table.accumulate(a, 1.0f); // shorter: the worst stays
    const std::string r = table.report();
    EXPECT_NE(r.find("Test::alpha(2):\n\tReal: \t2.500000 ms      \t[5.000000 ms total]\n"
                     "\tWorst:\t4.000000 ms/call\n"),
              std::string::npos)
        << r;
}

TEST(ProfileTable, ReportListsEachNameOnceUnderEveryHeadingInOrder)
{
    ProfileTable table;
    static const char big[] = "Test::big";
    static const char many[] = "Test::many";
    table.accumulate(big, 10.0f);
    for (int i = 0; i < 4; ++i) table.accumulate(many, 1.0f);
    const std::string r = table.report();

    const char *headings[] = {"Profiling points [Wall time]:\n", "\nBy total:\n", "\nBy average:\n",
                              "\nBy worst case:\n", "\nBy number of calls:\n", "\nBy name:\n"};
    size_t at = 0;
    std::vector<size_t> starts;
    for (const char *h : headings) {
        at = r.find(h, at);
        ASSERT_NE(at, std::string::npos) << h;
        starts.push_back(at);
    }
    starts.push_back(r.size());
    auto section = [&](int i) { return r.substr(starts[i], starts[i + 1] - starts[i]); };
    char line[256];
    // Lines in the totals section pad the name to 40 columns, then give the value in ms with %f.
    std::snprintf(line, sizeof line, "%-40s  %f ms\n", big, 10.0);
    const std::string bigTotal = line;
    std::snprintf(line, sizeof line, "%-40s  %f ms\n", many, 4.0);
    const std::string manyTotal = line;
    EXPECT_LT(section(1).find(bigTotal), section(1).find(manyTotal)); // largest first
    std::snprintf(line, sizeof line, "%-40s  %d\n", many, 4);
    // The line for many must sit right after the heading, as the first entry.
    EXPECT_EQ(section(4).find(line), std::string(headings[4]).size()); // most calls first
    EXPECT_LT(section(5).find("Test::big(1)"), section(5).find("Test::many(4)"));
    for (int i = 1; i <= 5; ++i) {
        const std::string s = section(i);
        // find equal to rfind means big appears at most once per section.
        EXPECT_EQ(s.find(big), s.rfind(big)) << i;
        EXPECT_NE(s.find(many), std::string::npos) << i;
    }

    ProfileTable empty;
    // An empty table still prints all six headings.
    EXPECT_EQ(empty.report(), "Profiling points [Wall time]:\n\nBy total:\n\nBy average:\n\nBy worst case:\n"
                              "\nBy number of calls:\n\nBy name:\n");
}

TEST(ProfilePoint, RecordsOnceWithoutAllocatingFromManyThreads)
{
    static const char name[] = "Test::threaded";
    Recording on(true);
    {
        // Making the entry before the threads start leaves them only updating it, so they can be
        // expected to allocate nothing. This call counts too: 1 + 4 × 1000 = 4001.
        ProfilePoint warm(name); // the name's entry exists from here on
    }
    std::vector<long> allocations(4, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&allocations, t] {
            TestSupport::HeapCounter counter;
            for (int i = 0; i < 1000; ++i) {
                ProfilePoint p(name);
                // On odd iterations end() records early, and the destructor must not record a
                // second time.
                if (i % 2) p.end(); // end() then the destructor: one record
            }
            allocations[t] = counter.count();
        });
    for (auto &th : threads) th.join();
    for (long a : allocations) EXPECT_EQ(a, 0);
    const std::string r = ProfileTable::instance().report();
    EXPECT_NE(r.find("Test::threaded(4001):"), std::string::npos) << r;
}

TEST(ProfilePoint, SwitchedOffRecordsNothing)
{
    static const char name[] = "Test::switchedOff";
    Recording on(true);
    // Recording is switched off inside the guard, so the guard's destructor still restores the
    // original state.
    Vortel::ProfileTable::setEnabled(false);
    {
        ProfilePoint p(name);
        p.end();
    }
    Vortel::ProfileTable::setEnabled(true);
    // Nothing was recorded while switched off, even through an explicit end().
    EXPECT_EQ(ProfileTable::instance().report().find(name), std::string::npos);
    {
        ProfilePoint p(name);
    }
    // Once switched on again, the single later span appears as "(1)".
    EXPECT_NE(ProfileTable::instance().report().find("Test::switchedOff(1):"), std::string::npos);
}
