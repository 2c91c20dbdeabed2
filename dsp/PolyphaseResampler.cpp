#include "dsp/PolyphaseResampler.h"

#include "system/Allocators.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

namespace Vortel {
namespace Resamplers {

namespace {

// Stop band 100 dB down: what the 95 dB the stretcher asks of its resampler
// needs, with room for the phase interpolation and single-precision sums.
const double kaiserBeta = 0.1102 * (100.0 - 8.7);
// The pass band ends at 88 % of the lower of the two Nyquist frequencies and
// the stop band starts at it; the sinc's cutoff sits halfway. Below a ratio
// of 1 / 16 the filter stops widening (its table would run to megabytes per
// channel): the transition band widens instead, and the cutoff comes down
// with it, so that the stop band still starts at the output's Nyquist.
const double transition = 0.12;
const double widest = 16.0;

double widening(float ratio)
{
    return ratio < 1.f ? 1.0 / double(ratio) : 1.0;
}

double cutoffFor(float ratio)
{
    const double t = std::min(1.0, transition * std::max(1.0, widening(ratio) / widest));
    return (1.0 - t / 2.0) * std::min(1.0, double(ratio));
}

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Eight lanes of single-precision sums, in the compiler's generic vectors:
// one AVX register, or two SSE ones where AVX is missing, with the same
// operations lane by lane, so that every processor gives the same bits.
typedef float V8 __attribute__((vector_size(32)));

// One channel's outputs. No addition is reordered (the sums run lane by
// lane, in a fixed tree at the end). Compiled twice, below, for the widest
// vectors the processor has.
inline __attribute__((always_inline))
void filterChannelBody(const float *table, int taps, int phaseCount, const float *history, int64_t base,
                       double origin, double step, int64_t first, int half, int count, float *out,
                       int stride)
{
    for (int j = 0; j < count; ++j) {
        const double t = origin + double(first + j) * step;
        const double whole = std::floor(t);
        const double position = (t - whole) * double(phaseCount);
        int phase = int(position);
        if (phase >= phaseCount) phase = phaseCount - 1;
        const float along = float(position - double(phase));
        const float *x = history + (int64_t(whole) - half + 1 - base);
        const float *a = table + size_t(phase) * size_t(taps);
        const float *b = a + taps;
        // Four vectors of eight sums per phase: enough chains in flight that
        // the additions' latency does not set the pace.
        V8 a0 = {}, a1 = {}, a2 = {}, a3 = {}, b0 = {}, b1 = {}, b2 = {}, b3 = {};
        int i = 0;
        for (; i + 32 <= taps; i += 32) {
            V8 x0, x1, x2, x3, c;
            std::memcpy(&x0, x + i, sizeof x0);
            std::memcpy(&x1, x + i + 8, sizeof x1);
            std::memcpy(&x2, x + i + 16, sizeof x2);
            std::memcpy(&x3, x + i + 24, sizeof x3);
            std::memcpy(&c, a + i, sizeof c); a0 += c * x0;
            std::memcpy(&c, a + i + 8, sizeof c); a1 += c * x1;
            std::memcpy(&c, a + i + 16, sizeof c); a2 += c * x2;
            std::memcpy(&c, a + i + 24, sizeof c); a3 += c * x3;
            std::memcpy(&c, b + i, sizeof c); b0 += c * x0;
            std::memcpy(&c, b + i + 8, sizeof c); b1 += c * x1;
            std::memcpy(&c, b + i + 16, sizeof c); b2 += c * x2;
            std::memcpy(&c, b + i + 24, sizeof c); b3 += c * x3;
        }
        for (; i < taps; i += 8) {
            V8 x0, c;
            std::memcpy(&x0, x + i, sizeof x0);
            std::memcpy(&c, a + i, sizeof c); a0 += c * x0;
            std::memcpy(&c, b + i, sizeof c); b0 += c * x0;
        }
        const V8 ta = (a0 + a1) + (a2 + a3);
        const V8 tb = (b0 + b1) + (b2 + b3);
        const float ya = ((ta[0] + ta[1]) + (ta[2] + ta[3])) + ((ta[4] + ta[5]) + (ta[6] + ta[7]));
        const float yb = ((tb[0] + tb[1]) + (tb[2] + tb[3])) + ((tb[4] + tb[5]) + (tb[6] + tb[7]));
        out[size_t(j) * size_t(stride)] = ya + along * (yb - ya);
    }
}

#define FILTER_CHANNEL_PARAMETERS                                                                     \
    const float *table, int taps, int phaseCount, const float *history, int64_t base, double origin, \
        double step, int64_t first, int half, int count, float *out, int stride
#define FILTER_CHANNEL_ARGUMENTS table, taps, phaseCount, history, base, origin, step, first, half, count, out, stride

void filterChannelPlain(FILTER_CHANNEL_PARAMETERS) { filterChannelBody(FILTER_CHANNEL_ARGUMENTS); }

__attribute__((target("avx2")))
void filterChannelAvx2(FILTER_CHANNEL_PARAMETERS) { filterChannelBody(FILTER_CHANNEL_ARGUMENTS); }

// Chosen by hand at first use rather than by an ifunc resolver, which runs
// before the sanitizers' run-times are up.
using FilterChannel = void (*)(FILTER_CHANNEL_PARAMETERS);

FilterChannel chooseFilterChannel()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? filterChannelAvx2 : filterChannelPlain;
}

#undef FILTER_CHANNEL_PARAMETERS
#undef FILTER_CHANNEL_ARGUMENTS

} // namespace

void D_Polyphase::FloatDeleter::operator()(float *p) const
{
    freeAligned(p);
}

int D_Polyphase::tapsFor(float ratio)
{
    const double widen = std::min(widening(ratio), widest);
    // Both sides a multiple of 4, so that the taps fill whole vectors and
    // no coefficient of zero meets a sample beyond the history.
    const double half = std::ceil(baseHalfTaps * widen / 4.0) * 4.0;
    return 2 * int(half);
}

D_Polyphase::D_Polyphase(int channels, int maxBufferSize, int debugLevel) :
    m_channels(channels),
    m_debugLevel(debugLevel),
    m_ratio(1.f),
    m_designed(false),
    m_haveRefused(false),
    m_refusedRatio(0.f),
    m_taps(0),
    m_half(0),
    m_step(1.0),
    m_origin(0.0),
    m_produced(0),
    m_history(new Floats[size_t(std::max(channels, 1))]),
    m_capacity(0),
    m_fill(0),
    m_base(0),
    m_outPointers(new float *[size_t(std::max(channels, 1))])
{
    if (m_debugLevel > 0) {
        std::cerr << "Resampler::Resampler: using polyphase implementation for a fixed ratio" << std::endl;
    }
    design(1.f);
    reset();
    reserve(std::max(maxBufferSize, 0));
}

D_Polyphase::~D_Polyphase() = default;

void D_Polyphase::design(float ratio)
{
    const int taps = tapsFor(ratio);
    const int half = taps / 2;
    Floats table(allocateAligned<float>((phases + 1) * taps));
    const double band = cutoffFor(ratio);
    const double i0Beta = besselI0(kaiserBeta);
    for (int p = 0; p <= phases; ++p) {
        const double offset = double(p) / double(phases);
        float *row = table.get() + size_t(p) * size_t(taps);
        for (int j = 0; j < taps; ++j) {
            // Tap j meets the input frame (j - half + 1) after the whole
            // part of the output time.
            const double t = double(j - half + 1) - offset;
            const double x = band * t;
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double r = t / double(half);
            const double window = r * r < 1.0 ? besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta : 0.0;
            row[j] = float(band * sinc * window);
        }
    }
    m_table = std::move(table);
    m_taps = taps;
    m_half = half;
    m_step = 1.0 / double(ratio);
    m_designed = true;
}

void D_Polyphase::reserve(int frames)
{
    const int64_t wanted = int64_t(m_fill) + int64_t(frames);
    if (wanted <= m_capacity) return;
    if (wanted > INT_MAX / 2) throw std::bad_alloc();
    const int capacity = int(std::max<int64_t>(wanted, int64_t(m_capacity) * 3 / 2));
    std::unique_ptr<Floats[]> grown(new Floats[size_t(std::max(m_channels, 1))]);
    for (int c = 0; c < m_channels; ++c) {
        grown[c].reset(allocateAligned<float>(capacity));
        if (m_fill > 0) std::memcpy(grown[c].get(), m_history[c].get(), sizeof(float) * size_t(m_fill));
    }
    m_history = std::move(grown);
    m_capacity = capacity;
}

void D_Polyphase::reset()
{
    // Silence before the first frame: output 0 stands on input frame 0.
    m_origin = 0.0;
    m_produced = 0;
    m_fill = 0;
    m_base = 0;
    extendBack();
}

void D_Polyphase::extendBack()
{
    const double next = m_origin + double(m_produced) * m_step;
    const int64_t needed = int64_t(std::floor(next)) - m_half + 1;
    if (needed >= m_base) return;
    const int more = int(m_base - needed);
    reserve(more);
    for (int c = 0; c < m_channels; ++c) {
        float *h = m_history[c].get();
        std::memmove(h + more, h, sizeof(float) * size_t(m_fill));
        std::fill(h, h + more, 0.f);
    }
    m_fill += more;
    m_base = needed;
}

bool D_Polyphase::setRatio(float ratio)
{
    if (!(ratio > 0.f) || !std::isfinite(ratio)) {
        if (!m_haveRefused || !sameBits(ratio, m_refusedRatio)) {
            std::cerr << "D_Polyphase: refusing ratio " << ratio << ", keeping ratio " << m_ratio << std::endl;
            m_refusedRatio = ratio;
            m_haveRefused = true;
        }
        return false;
    }
    if (ratio == m_ratio && m_designed) return true;
    // The next output keeps its time; the ones after it follow the new step.
    const double next = m_origin + double(m_produced) * m_step;
    design(ratio);
    m_origin = next;
    m_produced = 0;
    m_ratio = ratio;
    m_haveRefused = false;
    extendBack();
    return true;
}

int D_Polyphase::ready(int limit) const
{
    // Output k needs input up to floor(t_k) + half.
    const int64_t end = m_base + m_fill; // first frame not held
    const double last = double(end - 1 - m_half); // largest floor(t) that can be made
    const double next = m_origin + double(m_produced) * m_step;
    if (std::floor(next) > last) return 0;
    const double span = (last + 1.0 - m_origin) / m_step - double(m_produced);
    int64_t count = int64_t(std::ceil(span));
    // The division may round either way at the edge: settle it on the
    // same arithmetic as the filter uses.
    while (count > 0 && std::floor(m_origin + double(m_produced + count - 1) * m_step) > last) --count;
    while (std::floor(m_origin + double(m_produced + count) * m_step) <= last && count < limit) ++count;
    return int(std::min<int64_t>(count, limit));
}

void D_Polyphase::produce(float *const *out, int stride, int count)
{
    if (count <= 0) return;
    static const FilterChannel filterChannel = chooseFilterChannel();
    for (int c = 0; c < m_channels; ++c) {
        filterChannel(m_table.get(), m_taps, phases, m_history[c].get(), m_base, m_origin, m_step,
                      m_produced, m_half, count, out[c], stride);
    }
    m_produced += count;
}

void D_Polyphase::discard()
{
    const double next = m_origin + double(m_produced) * m_step;
    const int64_t keepFrom = int64_t(std::floor(next)) - m_half + 1;
    const int64_t drop = std::min<int64_t>(std::max<int64_t>(keepFrom - m_base, 0), m_fill);
    if (drop <= 0) return;
    const int rest = m_fill - int(drop);
    for (int c = 0; c < m_channels; ++c) {
        float *h = m_history[c].get();
        std::memmove(h, h + drop, sizeof(float) * size_t(rest));
    }
    m_fill = rest;
    m_base += drop;
}

namespace {

int outputLimit(int count, float ratio)
{
    // The product in single precision, as the callers size their outputs.
    const float frames = std::ceil(ratio * float(count));
    if (!(frames > 0.f)) return 0;
    if (frames >= float(INT_MAX)) return INT_MAX;
    return int(frames);
}

} // namespace

int D_Polyphase::resample(const float *const *in, float *const *out, int count, float ratio, bool)
{
    if (!setRatio(ratio)) return 0;
    if (count <= 0) return 0;
    reserve(count);
    for (int c = 0; c < m_channels; ++c) {
        std::memcpy(m_history[c].get() + m_fill, in[c], sizeof(float) * size_t(count));
    }
    m_fill += count;
    const int n = ready(outputLimit(count, ratio));
    produce(out, 1, n);
    discard();
    return n;
}

int D_Polyphase::resampleInterleavedFrames(const float *in, float *out, int count, float ratio, bool)
{
    if (!setRatio(ratio)) return 0;
    if (count <= 0) return 0;
    reserve(count);
    for (int c = 0; c < m_channels; ++c) {
        float *h = m_history[c].get() + m_fill;
        for (int i = 0; i < count; ++i) h[i] = in[size_t(i) * size_t(m_channels) + size_t(c)];
        m_outPointers[c] = out + c;
    }
    m_fill += count;
    const int n = ready(outputLimit(count, ratio));
    produce(m_outPointers.get(), m_channels, n);
    discard();
    return n;
}

} // namespace Resamplers
} // namespace Vortel
