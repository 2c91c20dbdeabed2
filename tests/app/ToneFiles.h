#pragma once

// Mono sine files for the batch and end-to-end tests, written by our own WAV
// writer over a noise floor 80 dB down: the stretcher renders a sine without
// any noise a few cents flat, which is not what these tests are about.

#include "fileio/FileioFixtures.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace ToneFiles {

inline std::vector<float> withFloor(std::vector<float> frames)
{
    uint32_t seed = 12345;
    for (float &v : frames) {
        seed = seed * 1664525u + 1013904223u;
        v += 1e-4f * (float(seed >> 8) / 16777216.f - 0.5f);
    }
    return frames;
}

inline void writeTone(const QString &path, double seconds, double frequency = 440.0, int rate = 44100)
{
    FileioFixtures::writeWav(path, withFloor(FileioFixtures::sineFrames(int(seconds * rate), 1, rate, frequency)), 1,
                             rate);
}

}
