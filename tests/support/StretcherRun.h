#pragma once

// Runs a whole offline stretch (study, then process in blocks, retrieving as
// the application does) and collects the output. Header-only so that the
// benchmarks can use it too.

#include "stretcher/MalleoStretcher.h"

#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace TestSupport {

// Retrieves all the stretcher has ready, through `scratch` (one buffer of
// 4096 frames per channel), onto the end of `output`; returns the last
// answer of available().
inline int drainStretcher(Vortel::MalleoStretcher &stretcher, const std::vector<float *> &scratch,
                          std::vector<std::vector<float>> &output)
{
    int avail;
    while ((avail = stretcher.available()) > 0) {
        const unsigned int want = avail > 4096 ? 4096u : unsigned(avail);
        const unsigned int got = stretcher.retrieve(scratch.data(), want);
        for (size_t c = 0; c < output.size(); ++c) {
            output[c].insert(output[c].end(), scratch[c], scratch[c] + got);
        }
        if (got == 0) break;
    }
    return avail;
}

struct OfflineStretch {
    std::vector<std::vector<float>> output;
    std::vector<int> peakChunks;
    std::vector<int> outputIncrements;
    unsigned int inputIncrement = 0;
};

struct OfflineSettings {
    double ratio = 1.0;
    double pitch = 1.0;
    Vortel::MalleoStretcher::Options options = 0;
    unsigned int rate = 44100;
    unsigned int blockFrames = 1024;
    std::map<unsigned int, unsigned int> keyFrames;
    // This stretcher's own, set after construction (0: the default's).
    int debugLevel = 0;
};

inline OfflineStretch stretchOffline(const std::vector<std::vector<float>> &input,
                                     const OfflineSettings &settings)
{
    const unsigned int channels = unsigned(input.size());
    const unsigned int frames = channels ? unsigned(input[0].size()) : 0;

    Vortel::MalleoStretcher stretcher(settings.rate, channels, settings.options,
                                      settings.ratio, settings.pitch);
    stretcher.setExpectedInputDuration(frames);
    if (!settings.keyFrames.empty()) stretcher.setKeyFrameMap(settings.keyFrames);
    if (settings.debugLevel != 0) stretcher.setDebugLevel(settings.debugLevel);

    std::vector<const float *> in(channels);
    const unsigned int block = settings.blockFrames;

    for (unsigned int done = 0; done < frames || frames == 0; done += block) {
        const unsigned int n = (frames - done < block) ? frames - done : block;
        for (unsigned int c = 0; c < channels; ++c) in[c] = input[c].data() + done;
        stretcher.study(in.data(), n, done + n >= frames);
        if (frames == 0) break;
    }

    OfflineStretch result;
    result.output.resize(channels);
    std::vector<float> chunk(channels * 4096u);
    std::vector<float *> out(channels);
    for (unsigned int c = 0; c < channels; ++c) out[c] = chunk.data() + c * 4096u;

    auto drain = [&]() { return drainStretcher(stretcher, out, result.output); };

    for (unsigned int done = 0; done < frames || frames == 0; done += block) {
        const unsigned int n = (frames - done < block) ? frames - done : block;
        for (unsigned int c = 0; c < channels; ++c) in[c] = input[c].data() + done;
        stretcher.process(in.data(), n, done + n >= frames);
        drain();
        if (frames == 0) break;
    }
    // After the final block, keep going until the stretcher reports the end.
    // Worker threads may still be busy, so wait a little between polls.
    for (int guard = 0; guard < 200000 && drain() != -1; ++guard) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    result.peakChunks = stretcher.getPeakChunks();
    result.outputIncrements = stretcher.getOutputIncrements();
    result.inputIncrement = stretcher.getInputIncrement();
    return result;
}

struct RealtimeStretch {
    std::vector<std::vector<float>> output;
    // Every chunk's increment, in order (negative for a phase reset).
    std::vector<int> increments;
    unsigned int inputIncrement = 0;
    int latency = 0;

    int resetCount() const
    {
        int n = 0;
        for (int i : increments) n += i < 0 ? 1 : 0;
        return n;
    }
};

struct RealtimeSettings {
    double ratio = 1.0;
    double pitch = 1.0;
    Vortel::MalleoStretcher::Options options = 0;
    unsigned int rate = 44100;
    unsigned int blockFrames = 512;
};

// Feeds the whole input through a real-time stretcher in blocks, taking
// every output frame and every chunk's increment after each call. The input
// ends without a final block: what the stretcher still holds is left there,
// as when playback stops.
inline RealtimeStretch stretchRealtime(const std::vector<std::vector<float>> &input,
                                       const RealtimeSettings &settings)
{
    const unsigned int channels = unsigned(input.size());
    const unsigned int frames = channels ? unsigned(input[0].size()) : 0;
    Vortel::MalleoStretcher stretcher(settings.rate, channels,
                                      settings.options | Vortel::MalleoStretcher::OptionRealtimeMode,
                                      settings.ratio, settings.pitch);
    RealtimeStretch result;
    result.output.resize(channels);
    result.inputIncrement = stretcher.getInputIncrement();
    result.latency = int(stretcher.getLatency());

    std::vector<const float *> in(channels);
    std::vector<float> chunk(channels * 4096u);
    std::vector<float *> out(channels);
    for (unsigned int c = 0; c < channels; ++c) out[c] = chunk.data() + c * 4096u;

    const unsigned int block = settings.blockFrames;
    for (unsigned int done = 0; done + block <= frames; done += block) {
        for (unsigned int c = 0; c < channels; ++c) in[c] = input[c].data() + done;
        stretcher.process(in.data(), block, false);
        const std::vector<int> increments = stretcher.getOutputIncrements();
        result.increments.insert(result.increments.end(), increments.begin(), increments.end());
        drainStretcher(stretcher, out, result.output);
    }
    return result;
}

} // namespace TestSupport
