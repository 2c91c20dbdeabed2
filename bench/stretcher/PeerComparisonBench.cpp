// The offline stretch against SoundTouch's soundstretch on one generated
// 5-minute stereo recording, in the same run: both read the same WAV file,
// both are timed by processor time (ours: this process on one core, threads
// off; soundstretch: the child's user plus system time), and each reports a
// real-time factor, seconds of audio per second of processor time.
//
// The two run alternately, once each per iteration, and the figures are the
// medians over the iterations, so that a burst of load from other work on the
// machine moves one sample rather than the result. soundstretch is a
// yardstick only: install it with scripts/install-bench-peers.sh; without it
// the peer's figures are left out and the run says so.
//
// Ours decodes nothing and writes nothing (the material is read from the file
// once, before timing); soundstretch reads the file and writes its WAV to
// /dev/null, a few tens of milliseconds of its time.

#include "SoundstretchPeer.h"

#include "stretcher/MalleoStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using Vortel::MalleoStretcher;
using SoundstretchPeer::median;

namespace {

const unsigned rate = SoundstretchPeer::songRate;
const unsigned seconds = SoundstretchPeer::songSeconds;
const unsigned frames = SoundstretchPeer::songFrames;
const unsigned blockFrames = 2048;

double processSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Reads back the file above (its header is ours, 44 bytes).
std::vector<std::vector<float>> readWav(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() != 44 + size_t(frames) * 4) throw std::runtime_error("unexpected size of " + path);
    std::vector<std::vector<float>> c(2, std::vector<float>(frames));
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + 44);
    for (unsigned i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < 2; ++ch, p += 2) {
            c[ch][i] = float(int16_t(uint16_t(p[0] | (p[1] << 8)))) / 32768.f;
        }
    }
    return c;
}

// The recording, made once per run in a folder of its own and removed at exit.
struct Recording {
    std::string folder;
    std::string path;
    std::vector<std::vector<float>> channels;

    Recording()
    {
        char pattern[] = "/tmp/malleo-peer-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
        folder = pattern;
        path = folder + "/recording.wav";
        SoundstretchPeer::writeWav(path, SoundstretchPeer::generateSong());
        channels = readWav(path);
    }
    ~Recording()
    {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
};

const Recording &recording()
{
    static const Recording r;
    return r;
}

// One offline stretch as a save does it at the default crispness, on this
// thread alone; returns its processor time.
double runProject(double ratio, double pitch)
{
    const auto &input = recording().channels;
    std::vector<float> l(8192), r(8192);
    float *out[] = { l.data(), r.data() };
    const double start = processSeconds();
    MalleoStretcher s(rate, 2, MalleoStretcher::OptionUniformStretch | MalleoStretcher::OptionThreadsOff,
                      ratio, pitch);
    s.setExpectedInputDuration(frames);
    for (unsigned done = 0; done < frames; done += blockFrames) {
        const unsigned n = std::min(blockFrames, frames - done);
        const float *in[] = { input[0].data() + done, input[1].data() + done };
        s.study(in, n, done + n >= frames);
    }
    size_t produced = 0;
    for (unsigned done = 0; done < frames; done += blockFrames) {
        const unsigned n = std::min(blockFrames, frames - done);
        const float *in[] = { input[0].data() + done, input[1].data() + done };
        s.process(in, n, done + n >= frames);
        for (int avail; (avail = s.available()) > 0;) produced += s.retrieve(out, std::min(unsigned(avail), 8192u));
    }
    for (int avail; (avail = s.available()) >= 0;) produced += s.retrieve(out, std::min(unsigned(avail), 8192u));
    benchmark::DoNotOptimize(produced);
    return processSeconds() - start;
}

// Args: duration ratio x 100, semitones.
void againstSoundstretch(benchmark::State &state)
{
    const double ratio = double(state.range(0)) / 100.0;
    const int semitones = int(state.range(1));
    const double pitch = std::pow(2.0, semitones / 12.0);
    recording(); // made before any timing
    const std::string peer = SoundstretchPeer::program();
    if (peer.empty()) {
        static bool told = false;
        if (!told) {
            std::cerr << "soundstretch is not installed (scripts/install-bench-peers.sh installs it): "
                         "measuring this program alone\n";
            told = true;
        }
    }

    std::vector<double> ours, theirs;
    bool peerFailed = false;
    for (auto _ : state) {
        const double t = runProject(ratio, pitch);
        state.SetIterationTime(t);
        ours.push_back(t);
        if (!peer.empty() && !peerFailed) {
            const SoundstretchPeer::Run p =
                SoundstretchPeer::run(peer, recording().path, "stdout", ratio, semitones);
            if (p.ok) theirs.push_back(p.cpuSeconds);
            else peerFailed = true;
        }
    }
    state.counters["realtime_x"] = seconds / median(ours);
    if (!theirs.empty() && !peerFailed) {
        state.counters["soundstretch_realtime_x"] = seconds / median(theirs);
        state.counters["cpu_vs_soundstretch"] = median(ours) / median(theirs);
    } else if (peerFailed) {
        state.SetLabel("soundstretch failed to run");
    } else {
        state.SetLabel("soundstretch not installed");
    }
}

BENCHMARK(againstSoundstretch)
    ->ArgNames({ "ratio_pct", "semitones" })
    ->Args({ 125, 0 })->Args({ 200, 0 })->Args({ 100, 3 })
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
