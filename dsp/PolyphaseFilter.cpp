#include "dsp/PolyphaseFilter.h"

#include "system/Allocators.h"
#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <mutex>
#include <vector>

namespace Vortel {
namespace Resamplers {

namespace {

const int phases = PolyphaseFilter::phases;

// Stop band 100 dB down: what the 95 dB the stretcher asks of its resampler
// needs, with room for the phase interpolation and single-precision sums.
const double kaiserBeta = 0.1102 * (100.0 - 8.7);
// The pass band ends at 88 % of the lower of the two Nyquist frequencies and
// the stop band starts at it; the sinc's cutoff sits halfway. Below a ratio
// of 1 / 16 the filter stops widening (its table would run to megabytes):
// the transition band widens instead, and the cutoff comes down with it, so
// that the stop band still starts at the output's Nyquist.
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

// The Kaiser window's I0(beta * sqrt(1 - r^2)) as the power series in
// q = (beta / 2)^2 (1 - r^2), which needs no square root. q stays below
// (beta / 2)^2 = 25.3, where term 24 is below 1e-18 of the sum: a fixed
// number of terms, in Horner's form, with no test in the loop.
class KaiserSeries {
public:
    KaiserSeries()
    {
        m_c[0] = 1.0;
        for (int k = 1; k < terms; ++k) m_c[k] = m_c[k - 1] / (double(k) * double(k));
    }
    double operator()(double q) const
    {
        double s = m_c[terms - 1];
        for (int k = terms - 2; k >= 0; --k) s = s * q + m_c[k];
        return s;
    }

private:
    static const int terms = 25;
    double m_c[terms];
};

// Where output k of a run reads: its input frames, its phase's row, and how
// far it lies towards the next phase. The time is computed from k in double
// precision, never accumulated, so no error builds up over a long stream.
struct Place {
    const float *x;
    const float *a;
    float along;
};

inline __attribute__((always_inline))
Place locate(const float *rows, int stride, int half, const PolyphaseFilter::Run &r, int j)
{
    const double t = r.origin + double(r.first + j) * r.step;
    const double whole = std::floor(t);
    const double position = (t - whole) * double(phases);
    int phase = int(position);
    if (phase >= phases) phase = phases - 1;
    return Place{r.history + (int64_t(whole) - half + 1 - r.base), rows + size_t(phase) * size_t(stride),
                 float(position - double(phase))};
}

// Every path sums each phase's products in a few vector accumulators, blends
// the two phases' sums lane by lane (a + along * (b - a)), and adds the lanes
// of that one vector in a fixed tree. The two rows of an output lie next to
// each other in the table: one stream of lines from memory per output.

// Eight lanes in the compiler's generic vectors: whatever the baseline
// instruction set has, with no fused multiply-add.
typedef float V8 __attribute__((vector_size(32)));

void filterPlain(const float *rows, int taps, int half, int stride, const PolyphaseFilter::Run &r)
{
    for (int j = 0; j < r.count; ++j) {
        const Place p = locate(rows, stride, half, r, j);
        const float *b = p.a + stride;
        V8 a0 = {}, a1 = {}, b0 = {}, b1 = {};
        int i = 0;
        for (; i + 16 <= taps; i += 16) {
            V8 x0, x1, c;
            std::memcpy(&x0, p.x + i, sizeof x0);
            std::memcpy(&x1, p.x + i + 8, sizeof x1);
            std::memcpy(&c, p.a + i, sizeof c); a0 += c * x0;
            std::memcpy(&c, p.a + i + 8, sizeof c); a1 += c * x1;
            std::memcpy(&c, b + i, sizeof c); b0 += c * x0;
            std::memcpy(&c, b + i + 8, sizeof c); b1 += c * x1;
        }
        if (i < taps) {
            V8 x0, c;
            std::memcpy(&x0, p.x + i, sizeof x0);
            std::memcpy(&c, p.a + i, sizeof c); a0 += c * x0;
            std::memcpy(&c, b + i, sizeof c); b0 += c * x0;
        }
        const V8 sa = a0 + a1, sb = b0 + b1;
        const V8 v = sa + p.along * (sb - sa);
        r.out[size_t(j) * size_t(r.stride)] = ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
    }
}

// The vector paths work on two outputs at a time: two independent chains of
// sums give the processor enough to overlap while one output's rows are
// still coming in from the cache.
//
// The x loads are held in registers: left to itself the compiler folds them
// into both rows' multiply-adds, loading each unaligned vector twice, and the
// loads are what this loop is short of.

__attribute__((target("avx2,fma"))) inline __attribute__((always_inline))
__m256 blendAvx2(const Place &p, int taps, int stride)
{
    const float *b = p.a + stride;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    int i = 0;
    for (; i + 16 <= taps; i += 16) {
        __m256 x0 = _mm256_loadu_ps(p.x + i), x1 = _mm256_loadu_ps(p.x + i + 8);
        __asm__("" : "+x"(x0), "+x"(x1));
        a0 = _mm256_fmadd_ps(_mm256_load_ps(p.a + i), x0, a0);
        a1 = _mm256_fmadd_ps(_mm256_load_ps(p.a + i + 8), x1, a1);
        b0 = _mm256_fmadd_ps(_mm256_load_ps(b + i), x0, b0);
        b1 = _mm256_fmadd_ps(_mm256_load_ps(b + i + 8), x1, b1);
    }
    if (i < taps) {
        __m256 x0 = _mm256_loadu_ps(p.x + i);
        __asm__("" : "+x"(x0));
        a0 = _mm256_fmadd_ps(_mm256_load_ps(p.a + i), x0, a0);
        b0 = _mm256_fmadd_ps(_mm256_load_ps(b + i), x0, b0);
    }
    const __m256 sa = _mm256_add_ps(a0, a1), sb = _mm256_add_ps(b0, b1);
    return _mm256_fmadd_ps(_mm256_set1_ps(p.along), _mm256_sub_ps(sb, sa), sa);
}

__attribute__((target("avx2,fma"))) inline __attribute__((always_inline))
float sumAvx2(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma")))
void filterAvx2(const float *rows, int taps, int half, int stride, const PolyphaseFilter::Run &r)
{
    int j = 0;
    for (; j + 2 <= r.count; j += 2) {
        const __m256 v = blendAvx2(locate(rows, stride, half, r, j), taps, stride);
        const __m256 w = blendAvx2(locate(rows, stride, half, r, j + 1), taps, stride);
        r.out[size_t(j) * size_t(r.stride)] = sumAvx2(v);
        r.out[size_t(j + 1) * size_t(r.stride)] = sumAvx2(w);
    }
    if (j < r.count) r.out[size_t(j) * size_t(r.stride)] = sumAvx2(blendAvx2(locate(rows, stride, half, r, j), taps, stride));
}

// Taps come in eights: the last eight of an odd count go through a masked
// load, which reads nothing beyond them.
__attribute__((target("avx512f,avx2,fma"))) inline __attribute__((always_inline))
__m512 blendAvx512(const Place &p, int taps, int stride)
{
    const int sixteens = taps / 16 * 16;
    const float *b = p.a + stride;
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, b0 = a0, b1 = a0;
    int i = 0;
    for (; i + 32 <= sixteens; i += 32) {
        __m512 x0 = _mm512_loadu_ps(p.x + i), x1 = _mm512_loadu_ps(p.x + i + 16);
        __asm__("" : "+v"(x0), "+v"(x1));
        a0 = _mm512_fmadd_ps(_mm512_load_ps(p.a + i), x0, a0);
        a1 = _mm512_fmadd_ps(_mm512_load_ps(p.a + i + 16), x1, a1);
        b0 = _mm512_fmadd_ps(_mm512_load_ps(b + i), x0, b0);
        b1 = _mm512_fmadd_ps(_mm512_load_ps(b + i + 16), x1, b1);
    }
    if (i < sixteens) {
        __m512 x0 = _mm512_loadu_ps(p.x + i);
        __asm__("" : "+v"(x0));
        a0 = _mm512_fmadd_ps(_mm512_load_ps(p.a + i), x0, a0);
        b0 = _mm512_fmadd_ps(_mm512_load_ps(b + i), x0, b0);
        i += 16;
    }
    if (i < taps) {
        const __mmask16 tail = 0x00ff;
        const __m512 x0 = _mm512_maskz_loadu_ps(tail, p.x + i);
        a1 = _mm512_fmadd_ps(_mm512_maskz_load_ps(tail, p.a + i), x0, a1);
        b1 = _mm512_fmadd_ps(_mm512_maskz_load_ps(tail, b + i), x0, b1);
    }
    const __m512 sa = _mm512_add_ps(a0, a1), sb = _mm512_add_ps(b0, b1);
    return _mm512_fmadd_ps(_mm512_set1_ps(p.along), _mm512_sub_ps(sb, sa), sa);
}

__attribute__((target("avx512f,avx2,fma"))) inline __attribute__((always_inline))
float sumAvx512(__m512 v)
{
    // Folded in halves without leaving the wide registers: the unmasked
    // shuffles and the narrowing casts leave lanes to an undefined value
    // that GCC 12 warns of; the zero-masked ones with every lane set do not.
    const __mmask16 all = 0xffff;
    __m512 s = _mm512_add_ps(v, _mm512_maskz_shuffle_f32x4(all, v, v, 0x4e));
    s = _mm512_add_ps(s, _mm512_maskz_shuffle_f32x4(all, s, s, 0xb1));
    s = _mm512_add_ps(s, _mm512_maskz_permute_ps(all, s, 0x4e));
    s = _mm512_add_ps(s, _mm512_maskz_permute_ps(all, s, 0xb1));
    return _mm512_cvtss_f32(s);
}

__attribute__((target("avx512f,avx2,fma")))
void filterAvx512(const float *rows, int taps, int half, int stride, const PolyphaseFilter::Run &r)
{
    int j = 0;
    for (; j + 2 <= r.count; j += 2) {
        const __m512 v = blendAvx512(locate(rows, stride, half, r, j), taps, stride);
        const __m512 w = blendAvx512(locate(rows, stride, half, r, j + 1), taps, stride);
        r.out[size_t(j) * size_t(r.stride)] = sumAvx512(v);
        r.out[size_t(j + 1) * size_t(r.stride)] = sumAvx512(w);
    }
    if (j < r.count) r.out[size_t(j) * size_t(r.stride)] = sumAvx512(blendAvx512(locate(rows, stride, half, r, j), taps, stride));
}

typedef void (*Filter)(const float *, int, int, int, const PolyphaseFilter::Run &);

Filter filterFor(PolyphaseFilter::CodePath path)
{
    switch (path) {
    case PolyphaseFilter::CodePath::Avx512: return filterAvx512;
    case PolyphaseFilter::CodePath::Avx2: return filterAvx2;
    case PolyphaseFilter::CodePath::Plain: break;
    }
    return filterPlain;
}

} // namespace

void PolyphaseFilter::FloatDeleter::operator()(float *p) const
{
    freeAligned(p);
}

int PolyphaseFilter::tapsFor(float ratio)
{
    const double widen = std::min(widening(ratio), widest);
    // Both sides a multiple of 4, so that the taps fill whole vectors and
    // no coefficient of zero meets a sample beyond the history.
    const double half = std::ceil(baseHalfTaps * widen / 4.0) * 4.0;
    return 2 * int(half);
}

PolyphaseFilter::PolyphaseFilter(float ratio) :
    m_rows(nullptr),
    m_taps(tapsFor(ratio)),
    m_half(m_taps / 2),
    m_stride((m_taps + 15) / 16 * 16)
{
    // The allocator gives 32-byte alignment; the rows want 64, so that no
    // 16-lane load of a coefficient row straddles two lines.
    const int lineFloats = 16;
    const int floats = (phases + 1) * m_stride + lineFloats;
    m_table.reset(allocateAligned<float>(floats));
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_table.get());
    float *rows = m_table.get() + (((start + 63) & ~uintptr_t(63)) - start) / sizeof(float);
    m_rows = rows;

    const double band = cutoffFor(ratio);
    const KaiserSeries i0;
    const double quarterBetaSquared = kaiserBeta * kaiserBeta / 4.0;
    const double norm = 1.0 / i0(quarterBetaSquared);
    // sin(pi band t) steps along a row by a rotation, t rising by 1 a tap.
    const double turnSin = std::sin(M_PI * band), turnCos = std::cos(M_PI * band);
    // The sinc and the window are even, so row phases - p is row p read
    // backwards: design half the rows and mirror them.
    for (int p = 0; p <= phases / 2; ++p) {
        float *row = rows + size_t(p) * size_t(m_stride);
        // Tap j meets the input frame (j - half + 1) after the whole part of
        // the output time.
        const double first = double(1 - m_half) - double(p) / double(phases);
        double s = std::sin(M_PI * band * first), c = std::cos(M_PI * band * first);
        for (int j = 0; j < m_taps; ++j) {
            const double t = first + double(j);
            const double x = band * t;
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : s / (M_PI * x);
            const double r = t / double(m_half);
            const double window = r * r < 1.0 ? i0(quarterBetaSquared * (1.0 - r * r)) * norm : 0.0;
            row[j] = float(band * sinc * window);
            const double next = s * turnCos + c * turnSin;
            c = c * turnCos - s * turnSin;
            s = next;
        }
        std::fill(row + m_taps, row + m_stride, 0.f);
        float *mirror = rows + size_t(phases - p) * size_t(m_stride);
        if (mirror == row) continue;
        for (int j = 0; j < m_taps; ++j) mirror[m_taps - 1 - j] = row[j];
        std::fill(mirror + m_taps, mirror + m_stride, 0.f);
    }
}

PolyphaseFilter::~PolyphaseFilter() = default;

namespace {

// The designs in use, by the bits of their ratio, and the latest one asked
// for, held so that it survives between one user and the next.
class SharedDesigns {
public:
    std::shared_ptr<const PolyphaseFilter> get(float ratio)
    {
        uint32_t key;
        std::memcpy(&key, &ratio, sizeof key);
        // Held while designing: callers at the same ratio would otherwise
        // each design it, and other ratios are rare within one process.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::shared_ptr<const PolyphaseFilter> design;
        auto found = std::find_if(m_designs.begin(), m_designs.end(),
                                  [key](const Entry &e) { return e.key == key; });
        if (found != m_designs.end()) design = found->design.lock();
        if (!design) {
            m_designs.erase(std::remove_if(m_designs.begin(), m_designs.end(),
                                           [](const Entry &e) { return e.design.expired(); }),
                            m_designs.end());
            design = std::make_shared<const PolyphaseFilter>(ratio);
            m_designs.push_back(Entry{key, design});
        }
        m_latest = design;
        return design;
    }

private:
    struct Entry {
        uint32_t key;
        std::weak_ptr<const PolyphaseFilter> design;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_designs;
    std::shared_ptr<const PolyphaseFilter> m_latest;
};

} // namespace

std::shared_ptr<const PolyphaseFilter> PolyphaseFilter::shared(float ratio)
{
    // Made at first use and never destroyed, so that a resampler that goes
    // during the process's exit still finds it.
    static SharedDesigns *const designs = new SharedDesigns;
    return designs->get(ratio);
}

bool PolyphaseFilter::runs(CodePath path)
{
    switch (path) {
    case CodePath::Avx512: return CpuFeatures::avx512f();
    case CodePath::Avx2: return CpuFeatures::avx2Fma();
    case CodePath::Plain: break;
    }
    return true;
}

PolyphaseFilter::CodePath PolyphaseFilter::chosenPath()
{
    // Chosen by hand at first use rather than by an ifunc resolver, which
    // runs before the sanitizers' run-times are up.
    static const CodePath chosen = runs(CodePath::Avx512) ? CodePath::Avx512
                                   : runs(CodePath::Avx2) ? CodePath::Avx2
                                                          : CodePath::Plain;
    return chosen;
}

void PolyphaseFilter::apply(const Run &run) const
{
    static const Filter chosen = filterFor(chosenPath());
    chosen(m_rows, m_taps, m_half, m_stride, run);
}

void PolyphaseFilter::applyWith(CodePath path, const Run &run) const
{
    filterFor(path)(m_rows, m_taps, m_half, m_stride, run);
}

} // namespace Resamplers
} // namespace Vortel
