/*
 * Checks the RingBuffer's contract through its public calls: a ring of N slots holds N - 1
 * samples, and write, read, peek, skip, zero and readOne return how many samples they handled. The
 * tests also fix the exact stderr warning line that each short operation prints, and expect short
 * reads to zero-fill. The last three tests run the ring from threads: one writer and one reader
 * sharing a ring, two rings warning at once, and warnings made while a HeapCounter is live.
 */
#include "dsp/RingBuffer.h"

#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using Vortel::RingBuffer;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(RingBuffer, HoldsOneFewerThanItsSlots)
{
    // With 17 slots only 16 can hold data, so the seventeenth write below is refused.
    RingBuffer<int> ring(17);
    EXPECT_EQ(ring.getSize(), 17);
    EXPECT_EQ(ring.writeSpace(), 16);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(ring.write(&i, 1), 1);
    EXPECT_EQ(ring.readSpace(), 16);
    EXPECT_EQ(ring.writeSpace(), 0);
    const int extra = 99;
    CaptureStderr();
    // A refused write returns 0 and prints one warning line naming the request and the room left.
    EXPECT_EQ(ring.write(&extra, 1), 0);
    EXPECT_EQ(GetCapturedStderr(), "WARNING: RingBuffer::write: 1 requested, only room for 0\n");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ring.readOne(), i);
}

TEST(RingBuffer, ShortReadZeroFillsTheRest)
{
    RingBuffer<float> ring(9);
    const float in[4] = {1, 2, 3, 4};
    ring.write(in, 4);
    std::vector<float> out(10, -1.0f);
    CaptureStderr();
    // The read returns the 4 samples it had, then overwrites the other 6 output slots with zeros
    // instead of leaving the -1 fill.
    EXPECT_EQ(ring.read(out.data(), 10), 4);
    EXPECT_EQ(GetCapturedStderr(), "WARNING: RingBuffer::read: 10 requested, only 4 available\n");
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ring.readSpace(), 0);

    // An empty ring still zero-fills the whole request.
    std::vector<float> empty(3, -1.0f);
    CaptureStderr();
    EXPECT_EQ(ring.peek(empty.data(), 3), 0);
    EXPECT_EQ(GetCapturedStderr(), "WARNING: RingBuffer::peek: 3 requested, only 0 available\n");
    EXPECT_EQ(empty, std::vector<float>(3, 0.0f));
}

TEST(RingBuffer, WarningLinesOfTheOtherOperations)
{
    RingBuffer<int> ring(4);
    CaptureStderr();
    // readOne on an empty ring returns 0, the same as a stored zero, so only the warning line
    // tells the two apart.
    EXPECT_EQ(ring.readOne(), 0);
    EXPECT_EQ(ring.skip(2), 0);
    EXPECT_EQ(ring.zero(5), 3);
    EXPECT_EQ(GetCapturedStderr(),
              "WARNING: RingBuffer::readOne: no sample available\n"
              "WARNING: RingBuffer::skip: 2 requested, only 0 available\n"
              "WARNING: RingBuffer::zero: 5 requested, only room for 3\n");
    EXPECT_EQ(ring.readSpace(), 3);
    EXPECT_EQ(ring.readOne(), 0);
}

TEST(RingBuffer, PeekThenSkipThenRead)
{
    RingBuffer<int> ring(16);
    const int in[6] = {10, 11, 12, 13, 14, 15};
    ring.write(in, 6);
    int a[3], b[3];
    EXPECT_EQ(ring.peek(a, 3), 3);
    // The second peek sees the same three values, so peek leaves the read position where it was.
    EXPECT_EQ(ring.peek(b, 3), 3);
    EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(std::vector<int>(b, b + 3), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(ring.skip(3), 3);
    EXPECT_EQ(ring.read(a, 3), 3);
    EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{13, 14, 15}));
}

TEST(RingBuffer, WritesAndReadsWrapAroundTheEnd)
{
    const int size = 8;
    RingBuffer<int> ring(size);
    int scratch[8];
    const int six[6] = {0, 0, 0, 0, 0, 0};
    ring.write(six, 6);
    ring.read(scratch, 6); // both indices now at size - 2
    const int five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ring.write(five, 5), 5); // 2 at the end, 3 from slot 0
    EXPECT_EQ(ring.readSpace(), 5);
    EXPECT_EQ(ring.writeSpace(), 2);
    // After 5 of the 7 usable slots are taken, zero(2) fills the ring; the read then returns the
    // five values followed by the two zeros.
    EXPECT_EQ(ring.zero(2), 2);
    int out[7];
    EXPECT_EQ(ring.read(out, 7), 7);
    EXPECT_EQ(std::vector<int>(out, out + 7), (std::vector<int>{1, 2, 3, 4, 5, 0, 0}));
}

TEST(RingBuffer, NegativeAndZeroCountsDoNothing)
{
    RingBuffer<float> ring(8);
    const float in[2] = {1, 2};
    float out[2] = {7, 7};
    CaptureStderr();
    EXPECT_EQ(ring.write(in, -3), 0);
    EXPECT_EQ(ring.zero(-1), 0);
    EXPECT_EQ(ring.read(out, -5), 0);
    EXPECT_EQ(ring.peek(out, 0), 0);
    EXPECT_EQ(ring.skip(-2), 0);
    // Counts of zero or less print nothing; they are not treated as short requests.
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(ring.readSpace(), 0);
    EXPECT_EQ(ring.writeSpace(), 7);
    // A negative read also skips the zero-fill, so the output keeps its 7.
    EXPECT_EQ(out[0], 7);
}

TEST(RingBuffer, ClearEmptiesAndRefusesEmptySizes)
{
    RingBuffer<int> ring(5);
    ring.zero(3);
    ring.clear();
    EXPECT_EQ(ring.readSpace(), 0);
    EXPECT_EQ(ring.writeSpace(), 4);
    // Zero and negative sizes are rejected at construction with std::bad_alloc.
    EXPECT_THROW(RingBuffer<float>(0), std::bad_alloc);
    EXPECT_THROW(RingBuffer<int>(-2), std::bad_alloc);
}

// One writer and one reader thread pass ten million sequence numbers through a
// small ring in uneven blocks; the reader must see every one, in order. Run
// under ThreadSanitizer too (MALLEO_TSAN).
TEST(RingBuffer, WriterAndReaderThreadsPassSequenceInOrder)
{
    const int total = 10000000;
    // Neither thread asks for more than the space it has just seen, so a short write or read means
    // the ring lost track of its indices.
    RingBuffer<int> ring(1031);
    std::atomic<bool> failed{false};

    std::thread writer([&] {
        std::vector<int> block(300);
        int next = 0, step = 0;
        while (next < total && !failed) {
            // Block sizes run from 1 to 300 (step 0 gives 1, step 1 gives 38, step 2 gives 75) and
            // are cut back to what is still left to send.
            const int want = std::min(1 + (step++ * 37) % 300, total - next);
            const int room = ring.writeSpace();
            const int n = std::min(want, room);
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < n; ++i) block[i] = next + i;
            if (ring.write(block.data(), n) != n) failed = true;
            next += n;
        }
    });

    std::vector<int> block(300);
    int expected = 0, step = 0;
    while (expected < total && !failed) {
        const int want = std::min(1 + (step++ * 53) % 300, total - expected);
        // readSpace is read once; the writer can only add to it, so a read of n must return n.
        const int n = std::min(want, ring.readSpace());
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        if (ring.read(block.data(), n) != n) {
            failed = true;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (block[i] != expected + i) {
                ADD_FAILURE() << "at " << expected + i << " got " << block[i];
                failed = true;
                break;
            }
        }
        expected += n;
    }
    writer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(expected, total);
}

// Each channel has its own rings, worked by its own thread: warnings from two
// rings at once must still come out as whole lines, never mixed together.
TEST(RingBuffer, WarningsFromTwoThreadsStayWholeLines)
{
    const int rounds = 2000;
    CaptureStderr();
    // Each thread's ring is never written, so every read is short by the whole request and warns,
    // giving 2000 lines per thread.
    auto hammer = [rounds](int requested) {
        RingBuffer<float> ring(4);
        std::vector<float> out(requested);
        for (int i = 0; i < rounds; ++i) ring.read(out.data(), requested);
    };
    std::thread a(hammer, 5), b(hammer, 7);
    a.join();
    b.join();
    const std::string text = GetCapturedStderr();
    const std::string five = "WARNING: RingBuffer::read: 5 requested, only 0 available";
    const std::string seven = "WARNING: RingBuffer::read: 7 requested, only 0 available";
    int fives = 0, sevens = 0, others = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // A final piece with no newline is still counted, so a cut-off line shows up in others.
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line == five) ++fives;
        else if (line == seven) ++sevens;
        else ++others;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    EXPECT_EQ(fives, rounds);
    EXPECT_EQ(sevens, rounds);
    EXPECT_EQ(others, 0);
}

// A starved audio callback or a full output ring warns from the audio thread.
TEST(RingBuffer, WarningsAllocateNothing)
{
    RingBuffer<float> ring(4);
    float out[8];
    CaptureStderr();
    // Any allocation stderr makes on first use happens here, before the counter starts.
    ring.read(out, 1); // the stream's own first-use work, outside the count
    {
        // On this empty four-slot ring every one of the six calls below is short and warns; the
        // counter must still read zero when they are done.
        TestSupport::HeapCounter counter;
        ring.read(out, 8);
        ring.peek(out, 8);
        ring.skip(8);
        ring.readOne();
        ring.zero(8);
        ring.write(out, 8);
        EXPECT_EQ(counter.count(), 0);
    }
    // The captured text is only taken to end the capture.
    GetCapturedStderr();
}
