// Decoding and writing speed of the file layer, as multiples of real time
// (the "realtime" counter: seconds of audio handled per second).

#include "fileio/FileioFixtures.h"

#include "fileio/AudioReadStream.h"
#include "fileio/CoreAudioWriteStream.h"
#include "fileio/ReadStreamFactory.h"
#include "fileio/SimpleWavFileWriteStream.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <iostream>
#include <memory>

using namespace FileioFixtures;

namespace {

// Ten seconds of stereo at 44100 Hz is 441000 frames, handled blockFrames frames per call.
constexpr int rate = 44100;
constexpr int seconds = 10;
constexpr int frames = rate * seconds;
constexpr size_t blockFrames = 2048;

// Shared test material. dir is declared first so it exists before the three paths are built from
// it, and audio before the constructor writes it out as WAV, M4A and MP3.
struct Sources {
    TempFolder dir;
    std::vector<float> audio = sineFrames(frames, 2, rate);
    QString wav = dir.path("bench.wav");
    QString mp3 = dir.path("bench.mp3");
    QString m4a = dir.path("bench.m4a");
    Sources()
    {
        // Setting failbit makes std::cerr drop the writers' output until clear() resets it.
        std::cerr.setstate(std::ios::failbit); // the writers' progress lines
        writeWav(wav, audio, 2, rate);
        writeM4a(m4a, audio, 2, rate);
        muxFile(mp3, "mp3", "libmp3lame", audio, 2, rate);
        std::cerr.clear();
    }
};

Sources &sources()
{
    // A function-local static builds the files once, on first use, before that benchmark's timing
    // loop starts.
    static Sources s;
    return s;
}

void decode(benchmark::State &state, const QString &path)
{
    std::vector<float> block(blockFrames * 2);
    for (auto _ : state) {
        std::unique_ptr<Vortel::AudioReadStream> r(Vortel::ReadStreamFactory::createForFile(path));
        size_t total = 0;
        for (;;) {
            const size_t got = r->readInterleaved(blockFrames, block.data());
            total += got;
            // A short read ends the file: 441000 frames give 215 full blocks and a last read of
            // 680 frames, while a length that is a multiple of 2048 ends on a read of 0.
            if (got < blockFrames) break;
        }
        benchmark::DoNotOptimize(total);
    }
    // kIsRate divides by the elapsed time, so ten seconds per iteration over the time taken gives
    // seconds of audio handled per second.
    state.counters["realtime"] = benchmark::Counter(double(seconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DecodeWav(benchmark::State &state) { decode(state, sources().wav); }
void BM_DecodeMp3(benchmark::State &state) { decode(state, sources().mp3); }
void BM_DecodeAac(benchmark::State &state) { decode(state, sources().m4a); }

template <typename Writer>
void write(benchmark::State &state, const QString &name)
{
    const std::vector<float> &audio = sources().audio;
    const QString path = sources().dir.path(name);
    std::cerr.setstate(std::ios::failbit);
    for (auto _ : state) {
        // Each iteration rewrites the same output file, from construction to close.
        Writer w({path, 2, size_t(rate)});
        // The last block is clipped to the 680 frames that remain; the offset is doubled because
        // the stereo samples are interleaved.
        for (size_t pos = 0; pos < size_t(frames); pos += blockFrames) {
            w.writeInterleaved(std::min(blockFrames, size_t(frames) - pos), audio.data() + 2 * pos);
        }
        w.close();
    }
    std::cerr.clear();
    state.counters["realtime"] = benchmark::Counter(double(seconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_WriteWav(benchmark::State &state) { write<Vortel::SimpleWavFileWriteStream>(state, "out.wav"); }
void BM_WriteAac(benchmark::State &state) { write<Vortel::CoreAudioWriteStream>(state, "out.m4a"); }

BENCHMARK(BM_DecodeWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAac)->Unit(benchmark::kMillisecond);

}
