#pragma once

// The filter of the fixed-ratio resampler for one ratio: a Kaiser-windowed
// sinc tabulated at 512 phases per input sample, and the vector code that
// applies it, each output interpolated linearly between the two nearest
// phases. Immutable once built, so any thread may apply it; building it
// allocates and takes about a millisecond at a ratio near 1, ten times that
// where the filter is widest, so resamplers take theirs from shared().

#include <cstdint>
#include <memory>

namespace Vortel {
namespace Resamplers {

class PolyphaseFilter {
public:
    static const int phases = 512;
    // Taps on each side of the output time at ratios of 1 and above; below
    // 1 the filter widens by 1 / ratio (16 times at most), its cutoff
    // falling with the output's band edge.
    static const int baseHalfTaps = 56;

    // Filter taps per output at a ratio (a multiple of 8).
    static int tapsFor(float ratio);

    explicit PolyphaseFilter(float ratio);
    ~PolyphaseFilter();

    // The one design for a ratio that every caller at that ratio shares:
    // a batch renders each channel of every file at the same ratio. The
    // latest design asked for outlives its users, so files rendered one
    // after another design it once. Any thread; a caller that asks while
    // another designs the same ratio waits for that design.
    static std::shared_ptr<const PolyphaseFilter> shared(float ratio);

    PolyphaseFilter(const PolyphaseFilter &) = delete;
    PolyphaseFilter &operator=(const PolyphaseFilter &) = delete;

    int taps() const { return m_taps; }
    int half() const { return m_half; }

    // Where a run of outputs reads and writes. Output k stands at input time
    // origin + k * step; `history` holds input frames from absolute index
    // `base` on, and must reach from floor(t) - half + 1 to floor(t) + half
    // for every output time t of the run.
    struct Run {
        const float *history;
        int64_t base;
        double origin;
        double step;
        int64_t first; // the run's first k
        int count;
        float *out;
        int stride; // floats between outputs
    };

    // The instruction sets the filter has code for. Their outputs agree to
    // within a few units in the last place, not to the bit: one machine
    // always takes the same path, so its output is the same every run and
    // on every thread.
    enum class CodePath { Plain, Avx2, Avx512 };
    static bool runs(CodePath path);
    // The widest path this processor runs, chosen at first use.
    static CodePath chosenPath();

    void apply(const Run &run) const;
    // For tests that compare the paths; the path must be one that runs.
    void applyWith(CodePath path, const Run &run) const;

private:
    struct FloatDeleter {
        void operator()(float *p) const;
    };

    std::unique_ptr<float[], FloatDeleter> m_table; // (phases + 1) rows of m_stride floats
    const float *m_rows;                            // m_table's first 64-byte boundary
    int m_taps;
    int m_half;
    int m_stride; // taps rounded up to whole 64-byte lines
};

} // namespace Resamplers
} // namespace Vortel
