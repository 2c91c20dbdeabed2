#include "stretcher/MalleoStretcher.h"
#include "support/HeapCounter.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::stretchOffline;

namespace {

std::vector<float> partials(int n, double f0, uint32_t seed)
{
    std::vector<float> out(size_t(n), 0.f);
    for (int h = 1; h <= 5; ++h) {
        const auto p = TestSupport::sine(n, f0 * h * (1.0 + 0.0011 * h), 44100.0, 0.25 / h);
        for (int i = 0; i < n; ++i) out[size_t(i)] += p[size_t(i)];
    }
    // A noise floor, and a few clicks for the phase resets.
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[size_t(i)] += 1e-4f * (float(seed >> 8) / 16777216.f - 0.5f);
        if (i % 11025 == 5000) out[size_t(i)] += 0.8f;
    }
    return out;
}

struct ThreadCase {
    double ratio, pitch;
    MalleoStretcher::Options options;
    unsigned blockFrames;
};
class ThreadsOnAndOff : public ::testing::TestWithParam<ThreadCase> {};

// Bit for bit: each worker runs exactly the chunk sequence the caller's
// thread would run for its channel.
TEST_P(ThreadsOnAndOff, GiveIdenticalOutput)
{
    const ThreadCase c = GetParam();
    const int frames = 70000;
    const auto left = partials(frames, 220.0, 1);
    const auto right = partials(frames, 310.0, 2);
    OfflineSettings settings;
    settings.ratio = c.ratio;
    settings.pitch = c.pitch;
    settings.blockFrames = c.blockFrames;
    settings.options = c.options | MalleoStretcher::OptionThreadsOff;
    const auto single = stretchOffline({ left, right }, settings);
    settings.options = c.options | MalleoStretcher::OptionThreadsOn;
    const auto threaded = stretchOffline({ left, right }, settings);
    ASSERT_EQ(single.output[0].size(), size_t(std::lrint(frames * c.ratio)));
    EXPECT_EQ(single.output, threaded.output);
}

INSTANTIATE_TEST_SUITE_P(Settings, ThreadsOnAndOff, ::testing::Values(
    ThreadCase{1.0, 1.0, 0, 1024},
    ThreadCase{2.0, 1.0, 0, 1024},
    ThreadCase{0.6, 1.4983071, MalleoStretcher::OptionFormantPreserving, 2048},
    ThreadCase{1.25, 1.0, MalleoStretcher::OptionCenterFocus, 4096},
    // Increments beyond the window, synthesised in pieces, each piece's
    // phases formed from the same chunk.
    ThreadCase{12.0, 1.0, 0, 1024},
    ThreadCase{1.5, 1.0, MalleoStretcher::OptionTransientsMidExcluded, 1024},
    // The whole input in one block, more than the output rings hold (16 x
    // 2 x 2048 frames): the workers must grow their rings while the caller
    // is retrieving.
    ThreadCase{1.0, 1.0, 0, 70000},
    ThreadCase{1.5, 1.0, MalleoStretcher::OptionCenterFocus, 70000}));

// A caller that retrieves less than is produced lets the output rings fill,
// so the workers grow them while the caller is reading: every sample must
// still come out once, in order, as without threads.
TEST(OfflineThreads, RingsGrownWhileRetrievingLoseAndRepeatNothing)
{
    const int frames = 80000;
    const auto left = partials(frames, 220.0, 5);
    const auto right = partials(frames, 330.0, 6);
    auto run = [&](MalleoStretcher::Options options) {
        MalleoStretcher s(44100, 2, options, 1.0, 1.0);
        const float *in[] = { left.data(), right.data() };
        s.study(in, frames, true);
        std::vector<std::vector<float>> out(2);
        std::vector<float> l(4096), r(4096);
        float *o[] = { l.data(), r.data() };
        auto take = [&](unsigned most) {
            const int a = s.available();
            if (a <= 0) return a;
            const unsigned got = s.retrieve(o, std::min(unsigned(a), most));
            out[0].insert(out[0].end(), l.data(), l.data() + got);
            out[1].insert(out[1].end(), r.data(), r.data() + got);
            return a;
        };
        for (int done = 0; done < frames; done += 2048) {
            const int n = std::min(2048, frames - done);
            const float *p[] = { left.data() + done, right.data() + done };
            s.process(p, unsigned(n), done + n >= frames);
            // Small reads, many times, while the workers are still busy.
            for (int k = 0; k < 4; ++k) take(16);
        }
        for (int guard = 0; guard < 200000; ++guard) {
            const int a = take(4096);
            if (a < 0) break;
            if (a == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return out;
    };
    const auto single = run(MalleoStretcher::OptionThreadsOff);
    const auto threaded = run(MalleoStretcher::OptionThreadsOn);
    ASSERT_EQ(single[0].size(), size_t(frames));
    EXPECT_EQ(single, threaded);
}

// A whole input in one call, nothing retrieved meanwhile: the output ring
// regrows a few times, not at every chunk (each regrowth copies the ring and
// keeps the old one until the stretcher goes).
TEST(OfflineOutputRing, OneBigCallRegrowsTheRingAFewTimes)
{
    const int frames = 200000;
    const auto tone = partials(frames, 220.0, 8);
    MalleoStretcher s(44100, 1, 0, 1.0, 1.0);
    const float *in[] = { tone.data() };
    s.study(in, frames, true);
    // The first call plans the stretch, which allocates; count the rest.
    s.process(in, 1024, false);
    long calls;
    {
        const float *rest[] = { tone.data() + 1024 };
        TestSupport::HeapCounter counter;
        s.process(rest, frames - 1024, true);
        calls = counter.count();
    }
    // About 580 chunks; twofold growth from 4096 to 200000 frames is six
    // regrowths of a ring and its copy.
    EXPECT_LT(calls, 40);
    std::vector<float> out(size_t(frames) + 1);
    float *o[] = { out.data() };
    EXPECT_EQ(s.available(), frames);
    EXPECT_EQ(s.retrieve(o, unsigned(frames) + 1), unsigned(frames));
    EXPECT_EQ(s.available(), -1);
}

// Destroying a stretcher whose workers are busy with a long input: the
// destructor stops them (they check between passes) and frees everything;
// the sanitiser build reports any leak or use after free.
TEST(OfflineThreads, DestructionMidRenderStopsBusyWorkers)
{
    const int frames = 200000;
    const auto left = partials(frames, 220.0, 3);
    const auto right = partials(frames, 330.0, 4);
    for (unsigned fed : { 4096u, 50000u, 150000u }) {
        MalleoStretcher s(44100, 2, MalleoStretcher::OptionThreadsOn, 3.0, 1.2);
        const float *in[] = { left.data(), right.data() };
        s.study(in, frames, true);
        std::vector<float> l(4096), r(4096);
        float *out[] = { l.data(), r.data() };
        size_t got = 0;
        for (unsigned done = 0; done < fed; done += 2048) {
            const float *p[] = { left.data() + done, right.data() + done };
            s.process(p, 2048, false);
            int a;
            while ((a = s.available()) > 0) got += s.retrieve(out, std::min(unsigned(a), 4096u));
        }
        EXPECT_GT(got, 0u);
        // Destroyed here, with work still queued in the workers' rings.
    }
}

// The option setters may be called between blocks while the workers render:
// the render still ends at the planned length (and ThreadSanitizer builds see
// no race on the options and cutoffs the workers read).
TEST(OfflineThreads, OptionSettersBetweenBlocksWhileWorkersRender)
{
    const int frames = 120000;
    const double ratio = 1.5;
    const auto left = partials(frames, 220.0, 5);
    const auto right = partials(frames, 330.0, 6);
    MalleoStretcher s(44100, 2, MalleoStretcher::OptionThreadsOn, ratio, 1.0);
    const float *in[] = { left.data(), right.data() };
    s.study(in, frames, true);
    std::vector<float> l(4096), r(4096);
    float *out[] = { l.data(), r.data() };
    size_t got = 0;
    int block = 0;
    for (int done = 0; done < frames; done += 2048, ++block) {
        const int n = std::min(2048, frames - done);
        const float *p[] = { left.data() + done, right.data() + done };
        s.setPhaseOption(block % 2 ? MalleoStretcher::OptionPhaseUnlinked : 0);
        s.setFormantOption(block % 3 ? MalleoStretcher::OptionFormantPreserving : 0);
        s.setFrequencyCutoff(1, block % 2 ? 3000.f : 4000.f);
        s.process(p, unsigned(n), done + n >= frames);
        int a;
        while ((a = s.available()) > 0) got += s.retrieve(out, std::min(unsigned(a), 4096u));
    }
    for (int guard = 0; guard < 200000; ++guard) {
        const int a = s.available();
        if (a < 0) break;
        if (a > 0) got += s.retrieve(out, std::min(unsigned(a), 4096u));
        else std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(s.available(), -1);
    EXPECT_EQ(got, size_t(std::lrint(frames * ratio)));
}

} // namespace
