#pragma once

// SoundTouch's soundstretch as a yardstick for the benchmarks that stretch a
// whole recording, and the recording they both stretch: a generated 5-minute
// stereo song written as a 16-bit WAV file, which every reader takes.
// soundstretch is installed by scripts/install-bench-peers.sh; nothing in the
// program calls it. Header-only, for the stretcher's and the application's
// benchmark programs alike.

#include "BenchMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace SoundstretchPeer {

const unsigned songRate = 44100;
const unsigned songSeconds = 300;
const unsigned songFrames = songRate * songSeconds;

inline double wallSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Chords of eight harmonics that change every 1.5 s, a click every half
// second, and a little noise: enough like music that the stretch finds
// transients and steady partials both.
inline std::vector<std::vector<float>> generateSong()
{
    const unsigned rate = songRate, frames = songFrames;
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

inline void put16(std::ofstream &f, uint16_t v) { f.put(char(v & 0xff)).put(char(v >> 8)); }
inline void put32(std::ofstream &f, uint32_t v) { put16(f, uint16_t(v & 0xffff)); put16(f, uint16_t(v >> 16)); }

// Stereo 16-bit PCM with a 44-byte header.
inline void writeWav(const std::string &path, const std::vector<std::vector<float>> &c)
{
    const uint32_t frames = uint32_t(c[0].size());
    std::ofstream f(path, std::ios::binary);
    const uint32_t dataBytes = frames * 2u * 2u;
    f.write("RIFF", 4);
    put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, songRate);
    put32(f, songRate * 4);
    put16(f, 4);
    put16(f, 16);
    f.write("data", 4);
    put32(f, dataBytes);
    std::vector<char> bytes(static_cast<size_t>(dataBytes));
    size_t at = 0;
    for (uint32_t i = 0; i < frames; ++i) {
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

// The installed soundstretch, or an empty string.
inline std::string program()
{
    for (const char *candidate : { "/usr/bin/soundstretch", "/usr/local/bin/soundstretch" }) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return std::string();
}

struct Run {
    bool ok = false;
    double cpuSeconds = 0.0;  // the child's user plus system time
    double wallSeconds = 0.0; // from the fork to the child's end
};

// One soundstretch run of `input` into `output` ("stdout" for none) at a
// duration ratio and a pitch shift in semitones.
inline Run run(const std::string &peer, const std::string &input, const std::string &output, double ratio,
               int semitones)
{
    // soundstretch's tempo is a change in speed: a duration ratio of r is a
    // tempo change of (1 / r - 1) x 100 per cent.
    char tempo[64], pitch[64];
    std::snprintf(tempo, sizeof tempo, "-tempo=%.6f", (1.0 / ratio - 1.0) * 100.0);
    std::snprintf(pitch, sizeof pitch, "-pitch=%d", semitones);
    Run result;
    const double start = wallSeconds();
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execl(peer.c_str(), peer.c_str(), input.c_str(), output.c_str(), tempo, pitch,
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return result;
    }
    result.wallSeconds = wallSeconds() - start;
    result.cpuSeconds = double(usage.ru_utime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec) +
                        double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
    result.ok = true;
    return result;
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace SoundstretchPeer
