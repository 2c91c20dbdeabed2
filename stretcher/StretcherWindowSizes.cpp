#include "StretcherWindowSizes.h"

#include "MalleoStretcher.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Vortel {

unsigned int stretcherNextPow2(unsigned int x)
{
    if ((x & (x - 1)) == 0) return x;   // 0, 1 and every power of two
    unsigned int p = 1;
    while (p < x && p < 0x80000000u) p <<= 1;
    return p;
}

namespace {
// The window that ratios above 5 are given offline (at least).
const unsigned int largestOfflineWindow = 8192;
}

bool stretcherResamplesBeforeStretch(bool realtime, uint32_t options, double pitchScale)
{
    if (!realtime) return false;
    if (options & MalleoStretcher::OptionPitchHigherQuality) return pitchScale < 1.0;
    if (options & MalleoStretcher::OptionPitchStretchFirst) return false;
    return pitchScale > 1.0;
}

unsigned int stretcherBaseFftSize(unsigned int sampleRate)
{
    // Both factors and the product are single precision on purpose: the
    // result for e.g. 44100 Hz (1881.6 -> 1881 -> 2048) depends on it.
    const float product = float(sampleRate) * 0.042666666f;
    const unsigned int b = unsigned(product);
    if ((b & (b - 1)) == 0) return b;
    unsigned int bits = 0;
    for (unsigned int v = b; v; v >>= 1) ++bits;
    return 1u << bits;
}

StretcherSizes computeStretcherSizes(const StretcherSizeInput &in, std::ostream &diag)
{
    StretcherSizes out;
    out.timeRatio = in.timeRatio;
    out.pitchScale = in.pitchScale;

    // "Not greater than zero" includes NaN, hence the negated comparison.
    if (!(out.pitchScale > 0.0)) {
        if (in.reportAdjustments) {
            diag << "MalleoStretcher: WARNING: Pitch scale must be greater than zero!\nResetting it from "
                 << out.pitchScale << " to the default of 1.0: no pitch change will occur" << std::endl;
        }
        out.pitchScale = 1.0;
    }
    if (!(out.timeRatio > 0.0)) {
        if (in.reportAdjustments) {
            diag << "MalleoStretcher: WARNING: Time ratio must be greater than zero!\nResetting it from "
                 << out.timeRatio << " to the default of 1.0: no time stretch will occur" << std::endl;
        }
        out.timeRatio = 1.0;
    }

    double r = out.timeRatio * out.pitchScale;
    unsigned int windowSize = in.baseFftSize;
    unsigned int inputIncrement = 0;
    // The output increment that an input increment of 1 would give: the
    // largest effective ratio these sizes can serve.
    unsigned int outputIncrement = 0;

    if (in.realtime) {
        const bool rsb = out.pitchScale > 1.0 &&
            stretcherResamplesBeforeStretch(true, in.options, out.pitchScale);
        if (r >= 1.0) {
            const float f = (r == 1.0) ? 4.f : (rsb ? 4.5f : 8.f);
            unsigned int o = unsigned(float(windowSize) / f);
            unsigned int i = unsigned(o * (1.0 / r));
            while (float(o) > 1024.f * in.rateFactor && i > 1) {
                o = o / 2;
                i = unsigned(o * (1.0 / r));
            }
            if (i == 0) {
                // Beyond one input sample per chunk: the output increment
                // grows to the ratio instead, as far as the largest window
                // built in advance for live use (twice the base) allows.
                const unsigned int largest = 2 * in.baseFftSize;
                o = std::min(unsigned(std::ceil(r)), unsigned(float(largest) / f));
                if (o >= r) i = 1;
            }
            windowSize = std::max(windowSize, stretcherNextPow2(unsigned(lrintf(f * float(o)))));
            if (rsb) {
                unsigned int x = stretcherNextPow2(unsigned(lrint(windowSize / out.pitchScale)));
                if (x < 512) x = 512;
                const unsigned int d = windowSize / x;
                if (d >= 1 && i > d && o > d) {
                    i = i / d;
                    windowSize = windowSize / d;
                }
            }
            inputIncrement = i;
            outputIncrement = o;
        } else {
            const bool flag = out.pitchScale < 1.0 &&
                !stretcherResamplesBeforeStretch(true, in.options, out.pitchScale);
            const float f = flag ? 4.5f : 6.f;
            unsigned int i = unsigned(float(windowSize) / f);
            unsigned int o = unsigned(std::floor(r * i));
            if (o <= 63) {
                o = std::max(o, 1u);
                while (windowSize < 4 * in.baseFftSize) {
                    o = 2 * o;
                    i = unsigned(std::ceil(o / r));
                    windowSize = stretcherNextPow2(unsigned(std::ceil(float(i) * f)));
                    if (o > 63) break;
                }
            }
            inputIncrement = i;
            outputIncrement = o;
        }
    } else {
        if (r >= 1.0) {
            unsigned int o = windowSize / 6;
            unsigned int i = unsigned(o * (1.0 / r));
            while (i > 1 && o > 1024) {
                o = o / 2;
                i = unsigned(o * (1.0 / r));
            }
            if (i == 0) {
                // Beyond one input sample per chunk: the output increment
                // grows to the ratio instead, up to a sixth of the largest
                // window, which ratios above 5 use anyway. The window keeps
                // six chunks over it.
                o = std::min(unsigned(std::ceil(r)), largestOfflineWindow / 6);
                if (o >= r) i = 1;
            }
            windowSize = std::max(windowSize, stretcherNextPow2(6 * o));
            if (r > 5.0 && windowSize <= 8191) {
                while (windowSize <= 8191) windowSize *= 2;
            }
            inputIncrement = i;
            outputIncrement = o;
        } else {
            unsigned int i = windowSize / 4;
            while (i > 511) i = i / 2;
            if (unsigned(std::floor(r * i)) == 0) {
                i = stretcherNextPow2(unsigned(std::ceil(1.0 / r)));
                windowSize = 4 * i;
            }
            inputIncrement = i;
            outputIncrement = unsigned(std::floor(r * i));
        }
    }

    // An input increment of 0 would never advance. Keep it at 1, and where
    // the ratio is beyond even that, cap the ratio so that the plan matches.
    if (inputIncrement == 0) {
        inputIncrement = 1;
        if (outputIncrement > 0 && r > double(outputIncrement)) {
            const double capped = double(outputIncrement) / out.pitchScale;
            if (in.reportAdjustments) {
                diag << "MalleoStretcher: WARNING: Effective ratio " << r
                     << " is beyond the largest supported (" << outputIncrement
                     << ")\nCapping time ratio from " << out.timeRatio << " to " << capped
                     << std::endl;
            }
            out.timeRatio = capped;
            r = out.timeRatio * out.pitchScale;
        }
    }

    if (in.expectedInputDuration != 0) {
        while (inputIncrement > 1 && in.expectedInputDuration < 4 * inputIncrement) {
            inputIncrement = inputIncrement / 2;
        }
    }

    out.fftSize = windowSize;
    if (in.options & MalleoStretcher::OptionDoubledWindows) {
        out.aWindowSize = out.sWindowSize = 2 * windowSize;
    } else {
        out.aWindowSize = out.sWindowSize = windowSize;
    }
    out.increment = inputIncrement;

    if (in.debugLevel > 0) {
        diag << "configure: effective ratio = " << r << std::endl;
        diag << "configure: analysis window size = " << out.aWindowSize
             << ", synthesis window size = " << out.sWindowSize
             << ", fft size = " << out.fftSize
             << ", increment = " << out.increment
             << " (approx output increment = " << lrint(r * out.increment) << ")"
             << std::endl;
    }

    out.maxProcessSize = std::max({in.maxProcessSize, out.aWindowSize, out.sWindowSize});

    double ob = std::ceil(std::max(std::max(out.timeRatio, 1.0) * 2.0 * out.maxProcessSize,
                                   out.maxProcessSize / out.pitchScale));
    if (!(ob >= 0.0)) ob = 0.0;
    if (ob > 4294967295.0) ob = 4294967295.0;
    out.outbufSize = unsigned(ob);
    if (in.realtime || in.threaded) {
        out.outbufSize = out.outbufSize * 16;
    }
    if (in.debugLevel > 0) {
        diag << "configure: outbuf size = " << out.outbufSize << std::endl;
    }
    return out;
}

} // namespace Vortel
