#pragma once

#include <string>
#include <vector>

// Test signals and the measurements made on them.
namespace TestSupport {

// n samples of amplitude * sin(2 pi f t + phase) at the given rate.
std::vector<float> sine(int n, double frequency, double rate, double amplitude = 0.5, double phase = 0.0);

// A train of single-sample clicks of the given height, every `period` samples,
// starting at `first`.
std::vector<float> clickTrain(int n, int period, int first = 0, float height = 1.0f);

// Sum of `count` harmonics of f0 (harmonic h at amplitude amplitude / h, in
// sine phase), computed in double and stored as float.
std::vector<float> harmonicTone(int n, double f0, int count, double rate, double amplitude = 0.5);

// The signal with white noise added, uniform in +-level / 2 (level 1e-4 is a
// floor 80 dB below full scale); the same noise for the same seed.
std::vector<float> withNoiseFloor(std::vector<float> signal, float level = 1e-4f,
                                  unsigned seed = 12345);

// A song for the stretcher to reset its phases in: four partials of a root
// that moves between f0 and 1.25 f0 every second, a noise floor 60 dB down
// (the same for the same seed) and a decaying click every quarter second.
std::vector<float> onsetSong(int n, double f0, int rate, unsigned seed);

// Interleaves equal-length channel arrays into frames.
std::vector<float> interleave(const std::vector<std::vector<float>> &channels);
// Splits interleaved frames into channel arrays.
std::vector<std::vector<float>> deinterleave(const std::vector<float> &frames, int channels);

// Frequency of the strongest sinusoid between fmin and fmax (Hz), found by a
// Hann-windowed DTFT search refined to well under a cent for a second of audio.
double peakFrequency(const float *samples, int n, double rate, double fmin, double fmax);

// Amplitude of the sinusoid at exactly the given frequency (Hz), by a
// Hann-windowed DTFT: partials a few window bins away do not count.
double toneAmplitude(const float *samples, int n, double frequency, double rate);

// Signal-to-noise ratio in dB of samples against the best-fitting sinusoid
// (least-squares amplitude, phase and offset) at the given frequency.
double sineSnrDb(const float *samples, int n, double frequency, double rate);

// Largest absolute difference between neighbouring samples.
double largestStep(const float *samples, int n);

// Root-mean-square level.
double rms(const float *samples, int n);

} // namespace TestSupport
