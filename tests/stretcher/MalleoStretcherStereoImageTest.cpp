#include "stretcher/MalleoStretcher.h"
#include "support/Signals.h"
#include "support/StretcherRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace Vortel;
using TestSupport::OfflineSettings;
using TestSupport::RealtimeSettings;
using TestSupport::stretchOffline;
using TestSupport::stretchRealtime;

// The stereo image: what is common to both channels stays common, what is
// panned stays where it is. Measured by the correlation between the channels
// on material made here with a known spread, each at the ratios and shifts a
// user picks.
namespace {

typedef MalleoStretcher M;
typedef std::vector<std::vector<float>> Stereo;

const double rate = 44100.0;

struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed) {}
    double uniform() // in [0, 1)
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 16777216.0;
    }
    double between(double a, double b) { return a + (b - a) * uniform(); }
};

// One oscillator into both channels: gains from the pan position (-1 left, 1
// right, equal power) and the right channel's phase offset against the left.
void addPanned(Stereo &out, const std::vector<double> &wave, double pan, int delay = 0)
{
    const double angle = (pan + 1.0) * M_PI / 4.0;
    const double gl = std::cos(angle), gr = std::sin(angle);
    const int n = int(wave.size());
    for (int i = 0; i < n; ++i) {
        out[0][size_t(i)] += float(gl * wave[size_t(i)]);
        const int j = i - delay;
        if (j >= 0) out[1][size_t(i)] += float(gr * wave[size_t(j)]);
    }
}

// A string pad: a held chord whose every harmonic is three detuned voices,
// each panned somewhere and with its own phase in each channel, the way an
// ensemble in a room reaches two microphones: partly common, mostly not.
Stereo pad(int n)
{
    Stereo out(2, std::vector<float>(size_t(n), 0.f));
    Random random(11);
    const double notes[] = { 220.0, 277.18, 329.63 };
    for (double f0 : notes) {
        for (int h = 1; h <= 6; ++h) {
            for (int voice = 0; voice < 3; ++voice) {
                const double f = f0 * h * std::pow(2.0, (voice - 1) * 7.0 / 1200.0);
                const double a = 0.05 / h;
                const double phase = random.between(0.0, 2.0 * M_PI);
                // The right channel's phase departs from the left by up to
                // two radians: a correlation well below 1 but above 0.
                const double spread = random.between(-2.0, 2.0);
                const double pan = random.between(-0.6, 0.6);
                const double angle = (pan + 1.0) * M_PI / 4.0;
                const double w = 2.0 * M_PI * f / rate;
                // A slow swell, so that the pad breathes.
                const double swell = random.between(0.2, 0.5);
                const double gl = std::cos(angle), gr = std::sin(angle);
                const double cs = std::cos(spread), ss = std::sin(spread);
                for (int i = 0; i < n; ++i) {
                    const double env = a * (0.8 + 0.2 * std::sin(2.0 * M_PI * swell * i / rate));
                    const double x = w * i + phase;
                    const double sx = std::sin(x), cx = std::cos(x);
                    out[0][size_t(i)] += float(gl * env * sx);
                    out[1][size_t(i)] += float(gr * env * (sx * cs + cx * ss));
                }
            }
        }
    }
    return out;
}

// A choir: voices singing one chord with vibrato, each its own pitch wobble,
// each placed across the stage (panned, and reaching the far microphone a
// little later).
Stereo choir(int n)
{
    Stereo out(2, std::vector<float>(size_t(n), 0.f));
    Random random(23);
    const double notes[] = { 146.83, 220.0, 220.0, 277.18, 329.63, 440.0 };
    // Formants of an open "ah".
    const double formants[] = { 700.0, 1200.0, 2600.0 };
    int index = 0;
    for (double f0 : notes) {
        const double pan = -0.8 + 1.6 * index / 5.0;
        ++index;
        const int delay = int(std::lrint(std::fabs(pan) * 0.0004 * rate)) * (pan < 0 ? 1 : -1);
        const double vibratoRate = random.between(4.8, 6.2);
        const double vibratoPhase = random.between(0.0, 2.0 * M_PI);
        const double detune = random.between(-0.003, 0.003);
        // The fundamental's running phase; harmonic h runs h times as fast.
        std::vector<double> fundamental(static_cast<size_t>(n));
        double running = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = i / rate;
            running += 2.0 * M_PI * f0 * (1.0 + detune) *
                       (1.0 + 0.006 * std::sin(2.0 * M_PI * vibratoRate * t + vibratoPhase)) / rate;
            fundamental[size_t(i)] = running;
        }
        std::vector<double> wave(size_t(n), 0.0);
        for (int h = 1; f0 * h < 5000.0; ++h) {
            double a = 0.0;
            for (double f : formants) a += 1.0 / (1.0 + std::pow((f0 * h - f) / 150.0, 2.0));
            a *= 0.04 / std::sqrt(double(h));
            const double phase = random.between(0.0, 2.0 * M_PI);
            for (int i = 0; i < n; ++i) wave[size_t(i)] += a * std::sin(h * fundamental[size_t(i)] + phase);
        }
        if (delay >= 0) {
            addPanned(out, wave, pan, delay);
        } else {
            // The left channel is the late one: swap, add, swap back.
            std::swap(out[0], out[1]);
            addPanned(out, wave, -pan, -delay);
            std::swap(out[0], out[1]);
        }
    }
    return out;
}

// A stereo drum loop at 120 beats a minute: kick, snare, hi-hats and
// clicks, each hit panned to one side or the other and made of a part common
// to both channels and a part of its own in each (a room's reflections), in
// the same proportions for every instrument, so that the loop's correlation
// does not hang on the balance between them.
Stereo drumLoop(int n)
{
    Stereo out(2, std::vector<float>(size_t(n), 0.f));
    Random random(37);
    // Each hit: common and own parts of the same kind of sound.
    auto hit = [&](int start, double pan, const std::vector<double> &common,
                   const std::vector<double> &own) {
        const double angle = (pan + 1.0) * M_PI / 4.0;
        const double gl = std::cos(angle), gr = std::sin(angle);
        for (size_t i = 0; i < common.size() && start + int(i) < n; ++i) {
            out[0][size_t(start) + i] += float(gl * (common[i] + 0.6 * own[i]));
            out[1][size_t(start) + i] += float(gr * (common[i] - 0.6 * own[i]));
        }
    };
    // Noise with a decay, smoothed to below about 8 kHz (so that an octave
    // up keeps all of it) and, for the hi-hat, without its lows.
    auto noise = [&](double seconds, double decay, double amplitude, bool bright) {
        std::vector<double> v(size_t(seconds * rate));
        double smooth = 0.0, previous = 0.0;
        for (size_t i = 0; i < v.size(); ++i) {
            smooth += 0.6 * (random.between(-1.0, 1.0) - smooth);
            const double x = bright ? smooth - previous : smooth;
            previous = smooth;
            v[i] = amplitude * std::exp(-double(i) / (decay * rate)) * x;
        }
        return v;
    };
    auto kick = [&](double phaseOffset) {
        std::vector<double> v(size_t(0.25 * rate));
        double phase = phaseOffset;
        for (size_t i = 0; i < v.size(); ++i) {
            const double t = double(i) / rate;
            phase += 2.0 * M_PI * (45.0 + 60.0 * std::exp(-t / 0.03)) / rate;
            v[i] = 0.4 * std::exp(-t / 0.12) * std::sin(phase);
        }
        return v;
    };
    const int eighth = int(rate * 0.25);
    for (int start = 0, step = 0; start < n; start += eighth, ++step) {
        const double side = (step % 2) ? 0.4 : -0.4;
        if (step % 4 == 0) hit(start, side, kick(0.0), kick(M_PI / 2.0));
        if (step % 4 == 2) hit(start, -side, noise(0.2, 0.05, 0.5, false), noise(0.2, 0.05, 0.5, false));
        hit(start, side, noise(0.04, 0.008, 0.5, true), noise(0.04, 0.008, 0.5, true));
        if (step % 8 == 5) hit(start + eighth / 2, -side, noise(0.002, 0.0005, 0.8, false),
                               noise(0.002, 0.0005, 0.8, false));
    }
    return out;
}

// The option words of crispness 0 to 6 as the application saves with them
// (a uniform stretch always); live, the stretcher is built with the same
// window and phase options and the real-time bit.
const M::Options crispnessOptions[] = { 0x202210, 0x202810, 0x2210, 0x210, 0x110, 0x10, 0x102010 };

// The output and the output frame that input frame 0 lands on: live, the
// output runs the reported latency behind, and it stops about a window short
// of the input's end (nothing tells the stretcher the input is over).
struct Stretched {
    Stereo output;
    int origin = 0;
};

Stretched stretchTimed(const Stereo &input, double ratio, M::Options options, bool live, double pitch)
{
    Stretched s;
    if (live) {
        RealtimeSettings settings;
        settings.ratio = ratio;
        settings.pitch = pitch;
        settings.options = options;
        const auto result = stretchRealtime(input, settings);
        s.output = result.output;
        s.origin = result.latency;
        return s;
    }
    OfflineSettings settings;
    settings.ratio = ratio;
    settings.pitch = pitch;
    settings.options = options;
    s.output = stretchOffline(input, settings).output;
    return s;
}

Stereo stretch(const Stereo &input, double ratio, M::Options options, bool live, double pitch = 1.0)
{
    return stretchTimed(input, ratio, options, live, pitch).output;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

// Pearson correlation between the channels over [from, to).
double correlation(const Stereo &s, size_t from, size_t to)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double l = s[0][i], r = s[1][i];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return lr / std::sqrt(ll * rr);
}

// Leaving out the ends, where the window meets the silence around the input.
size_t innerEdge(size_t n) { return std::min(n / 8, size_t(0.2 * rate)); }

double innerCorrelation(const Stereo &s)
{
    const size_t n = s[0].size();
    const size_t edge = innerEdge(n);
    return correlation(s, edge, n - edge);
}

// The input's correlation over the part of it that the inner part of a
// stretched output came from. (The whole input's is no reference for a live
// output, which starts a latency late and ends a window early: over another
// stretch of a choir the correlation differs by as much as the image may.)
double sourceCorrelation(const Stereo &input, const Stretched &s, double ratio)
{
    const size_t n = s.output[0].size();
    const size_t edge = innerEdge(n);
    auto source = [&](size_t frame) {
        const double at = (double(frame) - double(s.origin)) / ratio;
        return size_t(std::min(std::max(at, 0.0), double(input[0].size())));
    };
    return correlation(input, source(edge), source(n - edge));
}

enum class Material { Pad, Choir, Drums };

// Three seconds of each, made once when first asked for.
const Stereo &material(Material m)
{
    const int n = int(3.0 * rate);
    switch (m) {
    case Material::Pad: {
        static const Stereo pads = pad(n);
        return pads;
    }
    case Material::Choir: {
        static const Stereo choirs = choir(n);
        return choirs;
    }
    case Material::Drums: break;
    }
    static const Stereo drums = drumLoop(n);
    return drums;
}

const char *name(Material m)
{
    switch (m) {
    case Material::Pad: return "Pad";
    case Material::Choir: return "Choir";
    case Material::Drums: return "Drums";
    }
    return "";
}

struct ImageCase {
    Material material;
    double ratio;
    double semitones;
    int crispness;
    bool live;
};

std::string caseName(const ::testing::TestParamInfo<ImageCase> &info)
{
    const ImageCase &c = info.param;
    std::string s = std::string(name(c.material)) + (c.live ? "Live" : "Offline") + "Ratio" +
                    std::to_string(int(std::lrint(c.ratio * 100)));
    if (c.semitones != 0.0) {
        s += (c.semitones > 0 ? "Up" : "Down") + std::to_string(int(std::fabs(c.semitones)));
    }
    return s + "Crispness" + std::to_string(c.crispness);
}

class StereoImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(StereoImage, CorrelationBetweenTheChannelsIsKept)
{
    const ImageCase c = GetParam();
    const Stereo &input = material(c.material);
    const Stretched stretched = stretchTimed(input, c.ratio, crispnessOptions[c.crispness], c.live,
                                             std::pow(2.0, c.semitones / 12.0));
    ASSERT_GT(stretched.output[0].size(), size_t(rate));
    const double before = sourceCorrelation(input, stretched, c.ratio);
    const double after = innerCorrelation(stretched.output);
    RecordProperty("correlation_in", std::to_string(before));
    RecordProperty("correlation_out", std::to_string(after));
    EXPECT_NEAR(after, before, 0.05);
}

std::vector<ImageCase> imageCases()
{
    std::vector<ImageCase> cases;
    for (Material m : { Material::Pad, Material::Choir, Material::Drums }) {
        for (bool live : { false, true }) {
            // The standard crispness at every ratio and shift, the others at one ratio.
            for (double ratio : { 0.5, 0.8, 1.25, 2.0, 4.0 }) cases.push_back({ m, ratio, 0.0, 5, live });
            for (double semitones : { -5.0, 5.0, 12.0 }) cases.push_back({ m, 1.0, semitones, 5, live });
            for (int crispness : { 0, 1, 2, 3, 4, 6 }) cases.push_back({ m, 1.25, 0.0, crispness, live });
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Materials, StereoImage, ::testing::ValuesIn(imageCases()), caseName);

// What both channels have in common stays so bit for bit: the advance each
// bin's phase takes is shared, so equal channels give equal output, offline
// with and without workers and live.
struct EqualCase {
    double ratio;
    double semitones;
    int crispness;
};

class EqualChannels : public ::testing::TestWithParam<EqualCase> {};

TEST_P(EqualChannels, StayEqualBitForBit)
{
    const EqualCase c = GetParam();
    const Stereo &pads = material(Material::Pad);
    const Stereo input{ pads[0], pads[0] };
    const double pitch = std::pow(2.0, c.semitones / 12.0);
    const M::Options options = crispnessOptions[c.crispness];
    for (M::Options threads : { M::OptionThreadsOff, M::OptionThreadsOn }) {
        const Stereo out = stretch(input, c.ratio, options | threads, false, pitch);
        ASSERT_GT(out[0].size(), size_t(rate));
        EXPECT_EQ(out[0], out[1]) << "offline, threads " << (threads == M::OptionThreadsOn);
    }
    const Stereo live = stretch(input, c.ratio, options, true, pitch);
    ASSERT_GT(live[0].size(), size_t(rate));
    EXPECT_EQ(live[0], live[1]) << "live";
}

INSTANTIATE_TEST_SUITE_P(Settings, EqualChannels, ::testing::Values(
    EqualCase{ 1.25, 0.0, 5 }, EqualCase{ 0.5, 0.0, 4 }, EqualCase{ 3.0, 0.0, 3 },
    EqualCase{ 1.0, 7.0, 2 }, EqualCase{ 0.8, -5.0, 6 }, EqualCase{ 2.0, 12.0, 0 }));

// A channel beside a silent one comes out as it would alone: the silent
// channel has no weight in the shared advance.
TEST(StereoImage, AChannelBesideSilenceComesOutAsAlone)
{
    const Stereo &pads = material(Material::Pad);
    const std::vector<float> silence(pads[0].size(), 0.f);
    for (bool live : { false, true }) {
        for (int crispness : { 5, 2 }) {
            const Stereo mono = stretch({ pads[0] }, 1.5, crispnessOptions[crispness], live);
            const Stereo stereo = stretch({ pads[0], silence }, 1.5, crispnessOptions[crispness], live);
            ASSERT_EQ(mono[0].size(), stereo[0].size());
            double difference = 0.0;
            for (size_t i = 0; i < mono[0].size(); ++i) {
                difference = std::max(difference, double(std::fabs(mono[0][i] - stereo[0][i])));
            }
            EXPECT_LT(difference, 1e-5) << (live ? "live" : "offline") << ", crispness " << crispness;
            EXPECT_EQ(TestSupport::rms(stereo[1].data(), int(stereo[1].size())), 0.0);
        }
    }
}

// Offline, a worker per channel gives exactly what the caller's thread
// gives, though the workers need each other's analyses at every chunk.
TEST(StereoImage, WorkersGiveWhatTheCallersThreadGives)
{
    for (Material m : { Material::Pad, Material::Drums }) {
        for (M::Options options : { M::Options(0x10), M::Options(0x10 | M::OptionCenterFocus) }) {
            OfflineSettings settings;
            settings.ratio = 1.7;
            settings.pitch = 0.9;
            settings.blockFrames = 3000;
            settings.options = options | M::OptionThreadsOff;
            const auto single = stretchOffline(material(m), settings);
            settings.options = options | M::OptionThreadsOn;
            const auto threaded = stretchOffline(material(m), settings);
            ASSERT_EQ(single.output[0].size(), size_t(std::lrint(material(m)[0].size() * 1.7)));
            EXPECT_EQ(single.output, threaded.output) << name(m) << ", options " << options;
        }
    }
}

// ---------------------------------------------------------------------------
// Centre focus: the stretcher works on mid and side and turns them back into
// left and right, which must come out where they went in.

struct FocusCase {
    int crispness;
    double ratio;
    bool live;
};

std::string focusName(const ::testing::TestParamInfo<FocusCase> &info)
{
    return std::string(info.param.live ? "Live" : "Offline") + "Crispness" +
           std::to_string(info.param.crispness) + "Ratio" +
           std::to_string(int(std::lrint(info.param.ratio * 100)));
}

class CentreFocus : public ::testing::TestWithParam<FocusCase> {};

struct PannedResult {
    double levelLeft, levelRight; // dB against the input
    double leakLeft, leakRight;   // dB: the other channel's tone in each
};

// 440 Hz hard left and 660 Hz hard right, each at amplitude 0.5, measured
// over the middle half of the output.
PannedResult stretchHardPannedTones(double ratio, M::Options options, bool live)
{
    const int n = int(3.0 * rate);
    const Stereo input{ TestSupport::sine(n, 440.0, rate, 0.5), TestSupport::sine(n, 660.0, rate, 0.5) };
    const Stereo out = stretch(input, ratio, options, live);
    EXPECT_GT(out[0].size(), size_t(rate));
    if (out[0].size() <= size_t(rate)) return {};
    const size_t from = out[0].size() / 4;
    const int length = int(out[0].size() / 2);
    const float *l = out[0].data() + from, *r = out[1].data() + from;
    const double inputRms = TestSupport::rms(input[0].data(), n);
    return { db(TestSupport::rms(l, length) / inputRms), db(TestSupport::rms(r, length) / inputRms),
             db(TestSupport::toneAmplitude(l, length, 660.0, rate) / 0.5),
             db(TestSupport::toneAmplitude(r, length, 440.0, rate) / 0.5) };
}

TEST_P(CentreFocus, HardPannedTonesStayInTheirChannelsAtTheirLevel)
{
    const FocusCase c = GetParam();
    const PannedResult r = stretchHardPannedTones(c.ratio, crispnessOptions[c.crispness] |
                                                  M::OptionCenterFocus, c.live);
    EXPECT_NEAR(r.levelLeft, 0.0, 0.5);
    EXPECT_NEAR(r.levelRight, 0.0, 0.5);
    EXPECT_LT(r.leakLeft, -60.0);
    EXPECT_LT(r.leakRight, -60.0);
}

// Without centre focus the channels are stretched as they are, sharing each
// bin's phase advance: where one channel is silent its phases carry nothing
// of the other's tone across.
class PannedTones : public ::testing::TestWithParam<FocusCase> {};

TEST_P(PannedTones, DoNotCrossBetweenTheChannels)
{
    const FocusCase c = GetParam();
    const PannedResult r = stretchHardPannedTones(c.ratio, crispnessOptions[c.crispness], c.live);
    EXPECT_NEAR(r.levelLeft, 0.0, 0.5);
    EXPECT_NEAR(r.levelRight, 0.0, 0.5);
    EXPECT_LT(r.leakLeft, -70.0);
    EXPECT_LT(r.leakRight, -70.0);
}

std::vector<FocusCase> focusCases()
{
    std::vector<FocusCase> cases;
    for (bool live : { false, true }) {
        for (int crispness = 0; crispness <= 6; ++crispness) {
            for (double ratio : { 0.5, 0.8, 1.25, 2.0, 4.0 }) cases.push_back({ crispness, ratio, live });
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Crispness, CentreFocus, ::testing::ValuesIn(focusCases()), focusName);
INSTANTIATE_TEST_SUITE_P(Crispness, PannedTones, ::testing::ValuesIn(focusCases()), focusName);

// The first chunk has nothing to carry on from in any band: with the band of
// 150 to 1000 Hz kept out of transient resets (crispness 4) it starts from
// its analysis phases there too, so a tone that fades in, and so has no
// transient, comes out as it does when every band resets (crispness 5) until
// the end of the input.
TEST(FirstChunk, StartsFromItsAnalysisPhasesInTheMidBand)
{
    const int n = int(2.0 * rate);
    std::vector<float> tone = TestSupport::harmonicTone(n, 330.0, 4, rate, 0.5);
    const int fade = int(0.1 * rate);
    for (int i = 0; i < fade; ++i) tone[size_t(i)] *= float(0.5 - 0.5 * std::cos(M_PI * i / fade));
    for (bool live : { false, true }) {
        for (double ratio : { 0.5, 2.0 }) {
            const Stereo all = stretch({ tone }, ratio, crispnessOptions[5], live);
            const Stereo midKept = stretch({ tone }, ratio, crispnessOptions[4], live);
            ASSERT_EQ(all[0].size(), midKept[0].size());
            const size_t compared = all[0].size() * 3 / 4;
            size_t same = 0;
            while (same < compared && all[0][same] == midKept[0][same]) ++same;
            EXPECT_EQ(same, compared) << (live ? "live" : "offline") << ", ratio " << ratio;
        }
    }
}

} // namespace
