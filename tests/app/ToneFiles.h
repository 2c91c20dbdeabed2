#pragma once

// Mono sine files for the batch and end-to-end tests, written by our own WAV
// writer: pure tones, whose pitch the stretcher must keep to the cent.

#include "fileio/FileioFixtures.h"

#include <QString>

#include <vector>

namespace ToneFiles {

inline void writeTone(const QString &path, double seconds, double frequency = 440.0, int rate = 44100)
{
    FileioFixtures::writeWav(path, FileioFixtures::sineFrames(int(seconds * rate), 1, rate, frequency), 1,
                             rate);
}

}
