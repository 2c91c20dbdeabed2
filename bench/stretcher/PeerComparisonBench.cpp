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

#include "BenchMaterial.h"

#include "stretcher/MalleoStretcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Vortel::MalleoStretcher;

namespace {

const unsigned rate = 44100;
const unsigned seconds = 300;
const unsigned frames = rate * seconds;
const unsigned blockFrames = 2048;

double processSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Chords of eight harmonics that change every 1.5 s, a click every half
// second, and a little noise: enough like music that the stretch finds
// transients and steady partials both.
std::vector<std::vector<float>> generate()
{
    std::vector<std::vector<float>> c(2, std::vector<float>(frames, 0.f));
    const double roots[4] = { 196.0, 220.0, 174.6, 261.6 };
    const unsigned noteFrames = rate * 3 / 2;
    uint32_t seed = 12345;
    for (unsigned ch = 0; ch < 2; ++ch) {
        for (unsigned start = 0, note = 0; start < frames; start += noteFrames, ++note) {
            const unsigned end = std::min(frames, start + noteFrames);
            const double f0 = roots[note % 4] * (ch ? 1.25 : 1.0);
            BenchMaterial::addHarmonics(c[ch], start, end, f0, 0.2, rate);
        }
        BenchMaterial::addClicks(c[ch], 0.4, rate);
        for (unsigned i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            c[ch][i] += 1e-3f * (float(seed >> 8) / 16777216.f - 0.5f);
        }
    }
    return c;
}

void put16(std::ofstream &f, uint16_t v) { f.put(char(v & 0xff)).put(char(v >> 8)); }
void put32(std::ofstream &f, uint32_t v) { put16(f, uint16_t(v & 0xffff)); put16(f, uint16_t(v >> 16)); }

// 16-bit PCM, which every reader takes.
void writeWav(const std::string &path, const std::vector<std::vector<float>> &c)
{
    std::ofstream f(path, std::ios::binary);
    const uint32_t dataBytes = frames * 2u * 2u;
    f.write("RIFF", 4);
    put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    f.write("data", 4);
    put32(f, dataBytes);
    std::vector<char> bytes(static_cast<size_t>(dataBytes));
    size_t at = 0;
    for (unsigned i = 0; i < frames; ++i) {
        for (unsigned ch = 0; ch < 2; ++ch) {
            const float s = std::max(-1.f, std::min(1.f, c[ch][i]));
            const auto v = uint16_t(int16_t(std::lrint(s * 32767.f)));
            bytes[at++] = char(v & 0xff);
            bytes[at++] = char(v >> 8);
        }
    }
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("could not write " + path);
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
        writeWav(path, generate());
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

std::string peerPath()
{
    for (const char *candidate : { "/usr/bin/soundstretch", "/usr/local/bin/soundstretch" }) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return std::string();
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

// One soundstretch run on the same file; returns the child's processor time,
// or a negative value when it failed.
double runPeer(const std::string &program, double ratio, int semitones)
{
    // soundstretch's tempo is a change in speed: a duration ratio of r is a
    // tempo change of (1 / r - 1) x 100 per cent.
    char tempo[64], pitch[64];
    std::snprintf(tempo, sizeof tempo, "-tempo=%.6f", (1.0 / ratio - 1.0) * 100.0);
    std::snprintf(pitch, sizeof pitch, "-pitch=%d", semitones);
    const std::string input = recording().path;
    const pid_t child = fork();
    if (child < 0) return -1.0;
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execl(program.c_str(), program.c_str(), input.c_str(), "stdout", tempo, pitch, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec) +
           double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Args: duration ratio x 100, semitones.
void againstSoundstretch(benchmark::State &state)
{
    const double ratio = double(state.range(0)) / 100.0;
    const int semitones = int(state.range(1));
    const double pitch = std::pow(2.0, semitones / 12.0);
    recording(); // made before any timing
    const std::string peer = peerPath();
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
            const double p = runPeer(peer, ratio, semitones);
            if (p > 0.0) theirs.push_back(p);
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
