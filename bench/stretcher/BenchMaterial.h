#pragma once

// Pieces of the music-like material the stretcher benchmarks are run on.
// Made cheaply, so that making it stays out of the profile.

#include <cmath>
#include <vector>

namespace BenchMaterial {

// Eight slightly inharmonic partials of f0, harmonic h at gain / h, added
// over [start, end) by a rotating phasor that is renormalised now and then.
inline void addHarmonics(std::vector<float> &channel, unsigned start, unsigned end, double f0, double gain,
                         unsigned rate)
{
    for (int h = 1; h <= 8; ++h) {
        const double w = 2.0 * M_PI * f0 * h * (1.0 + 0.0007 * h) / rate;
        const double cw = std::cos(w), sw = std::sin(w);
        double re = 1.0, im = 0.0;
        for (unsigned i = start; i < end; ++i) {
            channel[i] += float(gain / h * im);
            const double nre = re * cw - im * sw;
            im = re * sw + im * cw;
            re = nre;
            if ((i & 4095) == 4095) {
                const double g = 1.0 / std::sqrt(re * re + im * im);
                re *= g;
                im *= g;
            }
        }
    }
}

// A click every half second, decaying over a few milliseconds.
inline void addClicks(std::vector<float> &channel, double gain, unsigned rate)
{
    for (unsigned i = 0; i < channel.size(); ++i) {
        const unsigned sinceClick = i % (rate / 2);
        if (sinceClick < 200) {
            channel[i] += float(gain * std::exp(-double(sinceClick) / 30.0) * ((sinceClick & 1) ? -1 : 1));
        }
    }
}

} // namespace BenchMaterial
