/*
 * Measures one-writer, one-reader throughput of the float ring buffer. Each iteration starts a
 * writer thread that pushes 1 << 20 floats, in blocks of the argument size, while this thread
 * reads them out. Both sides yield when the ring has no room or nothing to read.
 */
#include "dsp/RingBuffer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

// One writer and one reader thread moving float blocks through a ring, as the
// stretcher's output side and the audio callback do.
static void RingBuffer_WriterReaderThroughput(benchmark::State &state)
{
    const int block = int(state.range(0));
    const int perIteration = 1 << 20;
    Vortel::RingBuffer<float> ring(8193);
    // A fresh writer thread per iteration puts thread start and join inside the timing, which is
    // why real time is used rather than this thread's processor time.
    for (auto _ : state) {
        std::thread writer([&] {
            std::vector<float> data(block, 0.5f);
            int sent = 0;
            while (sent < perIteration) {
                // Capping by perIteration - sent makes the writer stop at exactly 1048576 floats,
                // the count the reader's loop waits for before it ends.
                const int n = std::min({block, ring.writeSpace(), perIteration - sent});
                if (n == 0) {
                    std::this_thread::yield();
                    continue;
                }
                sent += ring.write(data.data(), n);
            }
        });
        std::vector<float> data(block);
        int received = 0;
        while (received < perIteration) {
            const int n = std::min(block, ring.readSpace());
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            received += ring.read(data.data(), n);
        }
        writer.join();
        benchmark::DoNotOptimize(data.data());
    }
    // Each iteration moves 1048576 floats of 4 bytes, i.e. 4 MiB.
    state.SetBytesProcessed(state.iterations() * int64_t(perIteration) * int64_t(sizeof(float)));
}
BENCHMARK(RingBuffer_WriterReaderThroughput)->Arg(64)->Arg(512)->Arg(4096)->UseRealTime();
