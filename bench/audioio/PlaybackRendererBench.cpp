#include "audioio/ApplicationPlaybackSource.h"
#include "audioio/PlaybackRenderer.h"
#include "system/System.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The work of one device callback: pull from the source, convert its rate
// when it differs from the device's, apply the gain and interleave to stereo.
namespace {

// A stereo source that copies from a second of pre-computed sine, so the
// figures are the playback layer's and not the signal's.
class TableSource : public Vortel::ApplicationPlaybackSource {
public:
    explicit TableSource(int rate) : m_rate(rate), m_table(rate)
    {
        for (int i = 0; i < rate; ++i) m_table[i] = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / rate));
    }
    int getSourceSampleRate() const override { return m_rate; }
    int getSourceChannelCount() const override { return 2; }
    int getSourceLatency() const override { return 0; }
    void setTargetBlockSize(int) override {}
    void setTargetSampleRate(int) override {}
    void setTargetPlayLatency(int) override {}
    void fillPlaybackBuffers(int count, float *const *buffers, int bufferCount) override
    {
        for (int i = 0; i < count; ++i) {
            const float v = m_table[m_position];
            for (int c = 0; c < bufferCount && c < 2; ++c) buffers[c][i] = v;
            if (++m_position == m_rate) m_position = 0;
        }
    }
    void setOutputLevels(float, float) override {}

private:
    int m_rate;
    std::vector<float> m_table;
    int m_position = 0;
};

void renderBlock(benchmark::State &state, int sourceRate)
{
    const int frames = int(state.range(0));
    Vortel::enableDenormalsAsZero();
    TableSource source(sourceRate);
    Vortel::PlaybackRenderer renderer(&source, 44100, frames);
    std::vector<float> out(size_t(frames) * 2);
    for (int i = 0; i < 4; ++i) renderer.render(out.data(), frames, 1.0f);
    for (auto _ : state) {
        renderer.render(out.data(), frames, 1.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void PlaybackCallback_44100(benchmark::State &state) { renderBlock(state, 44100); }
void PlaybackCallback_48000to44100(benchmark::State &state) { renderBlock(state, 48000); }

} // namespace

BENCHMARK(PlaybackCallback_44100)->Arg(512)->Arg(11025)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlaybackCallback_48000to44100)->Arg(512)->Arg(11025)->Unit(benchmark::kMicrosecond);
