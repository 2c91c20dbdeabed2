#pragma once

#include <cstdint>
#include <iosfwd>

namespace Vortel {

// The stretcher's choice of FFT size, window sizes, input increment and output
// buffer size, as pure arithmetic over its parameters. Called by the
// stretcher's configure and reconfigure on the caller's thread.
struct StretcherSizeInput {
    double timeRatio;
    double pitchScale;
    uint32_t options;
    bool realtime;
    bool threaded;
    unsigned int baseFftSize;
    float rateFactor;                    // sample rate / 48000
    unsigned int expectedInputDuration;  // frames; 0 = not announced
    unsigned int maxProcessSize;         // frames
    int debugLevel;
    // Whether replacing a bad ratio or pitch scale, or capping the ratio, is
    // reported on diag. The stretcher reports each request once, however
    // often its sizes are computed again.
    bool reportAdjustments = true;
};

struct StretcherSizes {
    double timeRatio;    // as given, 1.0 when not positive, or capped
    double pitchScale;   // as given, or 1.0 when not positive
    unsigned int fftSize;
    unsigned int aWindowSize;
    unsigned int sWindowSize;
    unsigned int increment;
    unsigned int outbufSize;
    unsigned int maxProcessSize;  // never below the input's
};

// Smallest power of two not below x; 0 and 1 stay as they are.
unsigned int stretcherNextPow2(unsigned int x);

// Whether, in real time, the pitch resampler runs on the input rather than on
// the output. Always false offline.
bool stretcherResamplesBeforeStretch(bool realtime, uint32_t options, double pitchScale);

// The size rules. Warnings about bad ratios and the debug lines go to diag.
StretcherSizes computeStretcherSizes(const StretcherSizeInput &in, std::ostream &diag);

// Base FFT size from the sample rate alone (before the window options).
unsigned int stretcherBaseFftSize(unsigned int sampleRate);

} // namespace Vortel
