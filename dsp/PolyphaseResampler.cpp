/*
 * Resamples a fixed-ratio stream channel by channel through a shared PolyphaseFilter. Each
 * channel's buffer holds input frames m_base .. m_base + m_fill - 1 by absolute index, and output
 * k at the current ratio stands at input time m_origin + k * m_step. A call appends the new input,
 * counts the outputs whose whole window is held, filters them, then drops the frames no later
 * output reads. setRatio restarts k at 0 with the next output's time as origin, so a ratio change
 * leaves no jump.
 */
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

// Compared by bits so that a repeated NaN counts as the same refused ratio, which == would never
// report.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

} // namespace

void D_Polyphase::FloatDeleter::operator()(float *p) const
{
    freeAligned(p);
}

D_Polyphase::D_Polyphase(int channels, int maxBufferSize, int debugLevel) :
    m_channels(channels),
    m_debugLevel(debugLevel),
    m_ratio(1.f),
    m_haveRefused(false),
    m_refusedRatio(0.f),
    m_half(tapsFor(1.f) / 2),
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
    // reset comes first: it prepends the zeros before frame 0, and reserve then sizes the buffers
    // for maxBufferSize frames beyond them.
    reset();
    reserve(std::max(maxBufferSize, 0));
}

D_Polyphase::~D_Polyphase() = default;

void D_Polyphase::reserve(int frames)
{
    const int64_t wanted = int64_t(m_fill) + int64_t(frames);
    if (wanted <= m_capacity) return;
    if (wanted > INT_MAX / 2) throw std::bad_alloc();
    // Capacity grows by at least half again, so a stream of small appends reallocates and copies
    // the history only now and then.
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
    // Example at ratio 1, half 56: after reset next is 0 and needed is -55, so 55 zeros go in
    // front and m_base becomes -55.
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
        // A run of the same bad ratio is reported once; an accepted ratio clears m_haveRefused, so
        // the next bad one is reported again.
        if (!m_haveRefused || !sameBits(ratio, m_refusedRatio)) {
            std::cerr << "D_Polyphase: refusing ratio " << ratio << ", keeping ratio " << m_ratio << std::endl;
            m_refusedRatio = ratio;
            m_haveRefused = true;
        }
        return false;
    }
    // m_filter is null until the first accepted ratio, so even a first call at ratio 1 fetches a
    // design.
    if (ratio == m_ratio && m_filter) return true;
    // The next output keeps its time; the ones after it follow the new step.
    const double next = m_origin + double(m_produced) * m_step;
    m_filter = PolyphaseFilter::shared(ratio);
    m_half = m_filter->half();
    m_step = 1.0 / double(ratio);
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
    // Continuing the example, 100 frames in make end 100 and last 43: outputs 0..43 are ready, and
    // output 44 waits for more input.
    const double last = double(end - 1 - m_half); // largest floor(t) that can be made
    const double next = m_origin + double(m_produced) * m_step;
    if (std::floor(next) > last) return 0;
    const double span = (last + 1.0 - m_origin) / m_step - double(m_produced);
    int64_t count = int64_t(std::ceil(span));
    // The division may round either way at the edge: settle it on the
    // same arithmetic as the filter uses.
    while (count > 0 && std::floor(m_origin + double(m_produced + count - 1) * m_step) > last) --count;
    while (std::floor(m_origin + double(m_produced + count) * m_step) <= last && count < limit) ++count;
    // The second loop stops at limit, so a call returns at most outputLimit outputs; any others
    // that are ready come out in later calls.
    return int(std::min<int64_t>(count, limit));
}

void D_Polyphase::produce(float *const *out, int stride, int count)
{
    if (count <= 0) return;
    for (int c = 0; c < m_channels; ++c) {
        m_filter->apply(PolyphaseFilter::Run{m_history[c].get(), m_base, m_origin, m_step, m_produced, count,
                                             out[c], stride});
    }
    m_produced += count;
}

void D_Polyphase::discard()
{
    const double next = m_origin + double(m_produced) * m_step;
    // Keeps the first frame the next output reads; in the example next is 44, so keepFrom is -11
    // and 44 frames are dropped.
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
    // Zero, negative or NaN products give no outputs, and very large ones clamp to INT_MAX.
    if (!(frames > 0.f)) return 0;
    if (frames >= float(INT_MAX)) return INT_MAX;
    return int(frames);
}

} // namespace

int D_Polyphase::resample(const float *const *in, float *const *out, int count, float ratio, bool)
{
    // A refused ratio returns before the input is appended, so those frames are not kept.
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
        // Each channel's outputs start at its own offset and step by m_channels, which interleaves
        // them in out.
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
