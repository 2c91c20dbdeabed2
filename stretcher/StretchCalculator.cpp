#include "stretcher/StretchCalculator.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <set>
#include <stdexcept>

namespace Vortel {

namespace {

// Ceiling of a / b for positive b, in signed arithmetic.
long long ceilDiv(long long a, long long b)
{
    return (a + b - 1) / b;
}

// Curves from audio holding NaN or infinity: such a value would poison every
// sum and comparison of the plan, so it counts as steady (0).
std::vector<float> finiteCopy(const std::vector<float> &df)
{
    std::vector<float> out(df);
    for (float &v : out) {
        if (!std::isfinite(v)) v = 0.f;
    }
    return out;
}

} // namespace

StretchCalculator::StretchCalculator(size_t sampleRate, size_t inputIncrement, bool useHardPeaks) :
    m_sampleRate(sampleRate),
    m_increment(inputIncrement),
    m_prevDf(0.f),
    m_divergence(0.0),
    m_recovery(0.f),
    m_prevRatio(1.f),
    m_transientAmnesty(0),
    m_window(0),
    m_fftSize(0),
    m_transientHold(0),
    m_transientInput(0),
    m_transientOwn(0),
    m_followingOnset(false),
    m_onsetAt(0),
    m_onsetOut(0),
    m_attackLead(0),
    m_longestAttack(0),
    m_divergenceBeforeTransient(0.0),
    m_debugLevel(0),
    m_useHardPeaks(useHardPeaks)
{
    if (inputIncrement == 0) {
        throw std::invalid_argument("StretchCalculator: input increment must be greater than 0");
    }
    if (sampleRate == 0) {
        throw std::invalid_argument("StretchCalculator: sample rate must be greater than 0");
    }
    // 0.25 ms: a resampler's ringing before a click. 5 ms: the sharp
    // start of a drum (a beater, a stick); what lasts longer is its decay.
    m_attackLead = size_t(std::max(1L, std::lrint(0.00025 * double(sampleRate))));
    m_longestAttack = size_t(std::max(1L, std::lrint(0.005 * double(sampleRate))));
}

StretchCalculator::~StretchCalculator()
{
}

void StretchCalculator::setKeyFrameMap(const std::map<size_t, size_t> &mapping)
{
    m_keyFrameMap = mapping;
    if (!m_keyFrameMap.empty() && m_keyFrameMap.find(0) == m_keyFrameMap.end()) {
        m_keyFrameMap[0] = 0;
    }
}

long long StretchCalculator::hardPeakAmnesty() const
{
    // About 50 ms of chunks.
    return ceilDiv((long long)m_sampleRate, 20 * (long long)m_increment);
}

std::vector<float> StretchCalculator::meanSmoothCurve(const std::vector<float> &df)
{
    const size_t n = df.size();
    std::vector<float> out(n);
    if (n == 0) return out;
    if (n == 1) {
        out[0] = df[0];
        return out;
    }
    out[0] = (df[0] + df[1]) / 2.f;
    for (size_t i = 1; i + 1 < n; ++i) {
        out[i] = (df[i - 1] + df[i] + df[i + 1]) / 3.f;
    }
    out[n - 1] = (df[n - 2] + df[n - 1]) / 2.f;
    return out;
}

std::vector<StretchCalculator::Peak>
StretchCalculator::findPeakList(const std::vector<float> &rawDf)
{
    const std::vector<float> s = meanSmoothCurve(rawDf);
    const long long n = (long long)s.size();
    const long long amnesty = hardPeakAmnesty();

    std::set<long long> hardPeaks;
    std::set<long long> softPeaks;

    if (m_useHardPeaks) {
        if (m_debugLevel > 1) {
            std::cerr << "hardPeakAmnesty = " << amnesty << std::endl;
        }
        long long lastHard = 0;
        bool haveHard = false;
        for (long long i = 1; i + 1 < n; ++i) {
            // Compared in double on the single-precision values.
            const double v = s[i];
            const double p = s[i - 1];
            if (!(v >= 0.1 && v > 1.1 * p && v >= 0.22)) continue;
            if (haveHard && i < lastHard + amnesty) continue;

            bool hard = false;
            if (v > 0.4) {
                hard = true;
                if (m_debugLevel > 1) {
                    std::cerr << "hard peak at " << i << ": " << v << " > absolute " << 0.4
                              << std::endl;
                }
            } else if (v > 1.4 * p) {
                hard = true;
                if (m_debugLevel > 1) {
                    std::cerr << "hard peak at " << i << ": " << v << " > prev " << p
                              << " * 1.4" << std::endl;
                }
            } else if (i > 1 && v > 1.2 * p && p > 1.2 * double(s[i - 2])) {
                hard = true;
                if (m_debugLevel > 1) {
                    std::cerr << "hard peak at " << i << ": " << v << " > prev " << p
                              << " * 1.2 and " << p << " > prev " << s[i - 2] << " * 1.2"
                              << std::endl;
                }
            } else if (i > 2 && v > 0.3 && p > 1.1 * double(s[i - 2]) &&
                       double(s[i - 2]) > 1.1 * double(s[i - 3])) {
                hard = true;
                if (m_debugLevel > 1) {
                    std::cerr << "hard peak at " << i << ": " << v << " > prev " << p
                              << " * 1.1 and " << p << " > prev " << s[i - 2]
                              << " * 1.1 and " << s[i - 2] << " > prev " << s[i - 3]
                              << " * 1.1" << std::endl;
                }
            }
            if (!hard) continue;

            long long position = i;
            if (i + 1 < (long long)rawDf.size() &&
                double(rawDf[i + 1]) > 1.4 * double(rawDf[i])) {
                position = i + 1;
                if (m_debugLevel > 1) {
                    std::cerr << "pushing hard peak forward to " << (i + 1) << ": " << s[i + 1]
                              << " > " << s[i] << " * " << 1.4 << std::endl;
                }
            }
            hardPeaks.insert(position);
            lastHard = position;
            haveHard = true;
        }
    }

    // Soft peaks: local maxima above the 90th percentile of about one second
    // of curve around them.
    long long medianSize = ceilDiv((long long)m_sampleRate, (long long)m_increment);
    if (m_debugLevel > 1) {
        std::cerr << "mediansize = " << medianSize << std::endl;
    }
    if (medianSize < 7) {
        medianSize = 7;
        if (m_debugLevel > 1) {
            std::cerr << "adjusted mediansize = " << medianSize << std::endl;
        }
    }
    const long long half = medianSize / 2;

    // The window is centred on the chunk examined: half a window before it
    // (zeros before the start), the chunk itself at `half`, and the rest
    // after it (zeros past the end). Filled to its whole length from the
    // start, so that the middle never trails the scan, whatever the parity
    // of its length or the length of the curve.
    std::deque<float> window(size_t(half), 0.f);
    for (long long i = 0; i < medianSize - half; ++i) window.push_back(i < n ? s[i] : 0.f);

    std::vector<float> sorted;
    sorted.reserve(size_t(medianSize));
    // The window's values kept in ascending order as it slides, so that the
    // k-th smallest is read off rather than selected from a fresh copy at
    // every step, which made this the dearest part of the plan. The value
    // read is the same; a NaN has no place in an order, so a curve with one
    // takes the selection throughout.
    const bool orderable = std::none_of(s.begin(), s.end(), [](float v) { return std::isnan(v); });
    std::vector<float> ordered;
    if (orderable) {
        ordered.reserve(size_t(medianSize) + 1);
        ordered.assign(window.begin(), window.end());
        std::sort(ordered.begin(), ordered.end());
    }
    long long softAmnesty = 0;
    long long lastSoft = 0;
    bool haveSoft = false;

    // Past the end of the window (a one-chunk curve) the curve counts as 0.
    auto at = [&window](long long k) -> double {
        return k >= 0 && k < (long long)window.size() ? double(window[size_t(k)]) : 0.0;
    };

    for (long long i = 0; i < n; ++i) {
        const long long count = std::min((long long)window.size(), medianSize);
        const long long middle = half < count ? half : count - 1;
        const long long next = i + count - middle;

        long long k = (count * 90) / 100;
        if (k >= count) k = count - 1;
        if (k == count - 1 && k > 0) --k;
        // The k-th smallest value: what sorting the window would put at k.
        double threshold;
        if (orderable && count == (long long)window.size()) {
            threshold = ordered[size_t(k)];
        } else {
            sorted.assign(window.begin(), window.begin() + count);
            std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
            threshold = sorted[size_t(k)];
        }

        const double c = at(middle);
        if (c > threshold && c > at(middle - 1) && c > at(middle + 1) && softAmnesty == 0) {
            long long maxIndex = middle;
            double maxValue = c;
            for (long long j = middle + 1; j < count; ++j) {
                const double w = at(j);
                if (w > maxValue) {
                    maxValue = w;
                    maxIndex = j;
                } else if (w < c) {
                    break;
                }
            }
            const long long peak = i + maxIndex - middle;
            if (!haveSoft || peak != lastSoft) {
                if (m_debugLevel > 1) {
                    std::cerr << "soft peak at " << peak << " (" << peak * (long long)m_increment
                              << "): " << c << " > " << threshold << " and " << c << " > "
                              << at(middle - 1) << " and " << c << " > " << at(middle + 1)
                              << std::endl;
                }
                if (peak < n) {
                    softPeaks.insert(peak);
                    lastSoft = peak;
                    haveSoft = true;
                } else if (m_debugLevel > 2) {
                    std::cerr << "peak is beyond end" << std::endl;
                }
            }
            softAmnesty = amnesty + maxIndex - middle;
            if (m_debugLevel > 2) {
                std::cerr << "amnesty = " << softAmnesty << std::endl;
            }
        } else if (softAmnesty > 0) {
            --softAmnesty;
        }

        if (count >= medianSize) {
            if (orderable) {
                ordered.erase(std::lower_bound(ordered.begin(), ordered.end(), window.front()));
            }
            window.pop_front();
        }
        const float incoming = next < n ? s[size_t(next)] : 0.f;
        window.push_back(incoming);
        if (orderable) {
            ordered.insert(std::upper_bound(ordered.begin(), ordered.end(), incoming), incoming);
        }
    }

    // Merge in ascending order; a position that is both is one hard peak.
    std::vector<Peak> peaks;
    while (!hardPeaks.empty() || !softPeaks.empty()) {
        Peak candidate;
        bool dropped = false;
        if (hardPeaks.empty() ||
            (!softPeaks.empty() && *softPeaks.begin() < *hardPeaks.begin())) {
            candidate = Peak{size_t(*softPeaks.begin()), false};
            if (m_debugLevel > 2) {
                std::cerr << "Soft peak: " << candidate.chunk << std::endl;
            }
            if (!peaks.empty() && peaks.back().hard &&
                peaks.back().chunk + 3 >= candidate.chunk) {
                if (m_debugLevel > 2) {
                    std::cerr << "(ignoring, as we just had a hard peak)" << std::endl;
                }
                dropped = true;
            }
        } else {
            candidate = Peak{size_t(*hardPeaks.begin()), true};
            hardPeaks.erase(hardPeaks.begin());
            if (m_debugLevel > 2) {
                std::cerr << "Hard peak: " << candidate.chunk << std::endl;
            }
        }
        if (!softPeaks.empty() && *softPeaks.begin() == (long long)candidate.chunk) {
            softPeaks.erase(softPeaks.begin());
        }
        if (!dropped) peaks.push_back(candidate);
    }
    return peaks;
}

void StretchCalculator::alignPeakChunks(long long outputDuration, long long chunkCount,
                                        std::vector<Peak> &peaks,
                                        std::vector<long long> &targets) const
{
    peaks.clear();
    targets.clear();
    const long long increment = (long long)m_increment;

    if (m_keyFrameMap.empty()) {
        peaks = m_peaks;
        for (const Peak &p : peaks) {
            targets.push_back(std::lrint(double(p.chunk) * double(outputDuration) /
                                         double(chunkCount)));
        }
        return;
    }

    size_t walk = 0;
    for (auto it = m_keyFrameMap.begin(); it != m_keyFrameMap.end(); ++it) {
        const long long s = (long long)(it->first / m_increment);
        const long long t = (long long)it->second;
        long long s2 = chunkCount;
        long long t2 = outputDuration;
        auto following = std::next(it);
        if (following != m_keyFrameMap.end()) {
            s2 = (long long)(following->first / m_increment);
            t2 = (long long)following->second;
        }
        // An entry behind the last accepted one (possible once an entry
        // between them was skipped) would give a region of negative
        // duration: skipped the same way.
        const bool behind = !peaks.empty() && (s <= (long long)peaks.back().chunk || t <= targets.back());
        if (s >= chunkCount || s2 <= s || t >= outputDuration || t2 <= t || behind) {
            std::cerr << "NOTE: ignoring mapping from chunk " << s << " to sample " << t
                      << "\n(source or target chunk exceeds total count, or end is not later "
                         "than start)"
                      << std::endl;
            continue;
        }
        peaks.push_back(Peak{size_t(s), false});
        targets.push_back(t);
        if (m_debugLevel > 1) {
            std::cerr << "mapped chunk " << s << " (frame " << s * increment << ") -> " << t
                      << std::endl;
        }
        while (walk < m_peaks.size()) {
            const long long c = (long long)m_peaks[walk].chunk;
            if (c < s) {
                ++walk;
                continue;
            }
            if (c == s) {
                peaks.back().hard = true;
                ++walk;
                continue;
            }
            if (c >= s2) break;
            const long long target =
                t + std::lrint(double(c - s) / double(s2 - s) * double(t2 - t));
            if (target > targets.back() + increment) {
                peaks.push_back(Peak{size_t(c), m_peaks[walk].hard});
                targets.push_back(target);
                if (m_debugLevel > 1) {
                    std::cerr << "  peak chunk " << c << " (frame " << c * increment << ") -> "
                              << target << std::endl;
                }
            }
            ++walk;
        }
    }
}

std::vector<int> StretchCalculator::calculate(double ratio, size_t inputDuration,
                                              const std::vector<float> &rawPhaseResetDf,
                                              const std::vector<float> &stretchDf)
{
    const std::vector<float> phaseResetDf = finiteCopy(rawPhaseResetDf);
    m_peaks = findPeakList(phaseResetDf);

    const long long chunks = (long long)phaseResetDf.size();
    const long long increment = (long long)m_increment;
    const long long outputDuration = std::lrint(ratio * double(chunks) * double(increment));

    if (m_debugLevel > 0) {
        std::cerr << "StretchCalculator::calculate(): inputDuration " << inputDuration
                  << ", ratio " << ratio << ", outputDuration "
                  << std::lrint(ratio * double(inputDuration)) << " (rounded up to "
                  << outputDuration << ")"
                  << ", df size " << chunks << ", increment " << increment << std::endl;
    }

    // A stretch curve of another length would leave chunks without a value
    // (or values without a chunk): plan with zeros for the missing ones.
    std::vector<float> stretch = finiteCopy(stretchDf);
    stretch.resize(size_t(chunks), 0.f);

    std::vector<Peak> peaks;
    std::vector<long long> targets;
    alignPeakChunks(outputDuration, chunks, peaks, targets);
    if (m_debugLevel > 1) {
        std::cerr << "have " << peaks.size() << " fixed positions" << std::endl;
    }

    std::vector<int> increments;
    increments.reserve(size_t(chunks));
    long long regionTotal = 0;

    for (size_t k = 0; k <= peaks.size(); ++k) {
        long long startChunk = 0, startTarget = 0, endChunk = chunks, endTarget = outputDuration;
        bool hard = false;
        if (k > 0) {
            startChunk = (long long)peaks[k - 1].chunk;
            startTarget = targets[k - 1];
            hard = peaks[k - 1].hard;
        }
        if (k < peaks.size()) {
            endChunk = (long long)peaks[k].chunk;
            endTarget = targets[k];
        }
        startChunk = std::min(startChunk, chunks);
        endChunk = std::min(endChunk, chunks);
        startTarget = std::min(startTarget, outputDuration);
        endTarget = std::min(endTarget, outputDuration);

        const long long duration = endTarget - startTarget;
        regionTotal += duration;
        // A hard peak whose region holds less output than one input
        // increment (a sound stopping at the end of a fast render reads as
        // a transient) cannot give its first chunk a whole increment: the
        // region is shared out as a plain one, without a reset.
        if (hard && duration < increment) hard = false;

        std::vector<float> region;
        if (endChunk > startChunk) {
            region.assign(stretch.begin() + startChunk, stretch.begin() + endChunk);
        }
        if (m_debugLevel > 1) {
            std::cerr << "distributeRegion from " << startChunk << " to " << endChunk
                      << " (samples " << startTarget << " to " << endTarget << ")" << std::endl;
        }
        region = meanSmoothCurve(region);
        std::vector<int> part = distributeRegion(region, int(duration), float(ratio), hard);

        long long sum = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            sum += part[i];
            increments.push_back(i == 0 && hard ? -part[i] : part[i]);
        }
        if (sum != duration) {
            std::cerr << "*** ERROR: distributeRegion returned wrong duration " << sum
                      << ", expected " << duration << std::endl;
        }
    }

    if (m_debugLevel > 0) {
        long long output = 0;
        for (int inc : increments) output += std::abs(inc);
        const long long input = chunks * increment;
        // The ideal output is a whole number of samples: printed as a double
        // it would read 1.536e+06 for a long input.
        std::cerr << "total input increment = " << input << " (= " << chunks
                  << " chunks), output = " << output << ", ratio = "
                  << double(output) / double(input) << ", ideal output "
                  << (long long)std::ceil(ratio * double(input)) << std::endl;
        std::cerr << "(region total = " << regionTotal << ")" << std::endl;
    }
    return increments;
}

StretchCalculator::Displacement
StretchCalculator::measureDisplacement(const std::vector<float> &df, float adjustment)
{
    Displacement d{0.f, 0.0, 0.0};
    if (df.empty()) return d;
    d.maxDf = *std::max_element(df.begin(), df.end());
    for (float v : df) {
        double displacement = double(d.maxDf - v);
        if (displacement < 0) displacement -= adjustment;
        else displacement += adjustment;
        d.total += displacement;
        d.largest = std::max(d.largest, displacement);
    }
    return d;
}

std::vector<int> StretchCalculator::distributeRegion(const std::vector<float> &regionDf,
                                                     int duration, float ratio, bool phaseReset)
{
    std::vector<float> df(regionDf);
    const long long n = (long long)df.size();
    const long long increment = (long long)m_increment;

    // A curve still rising at the region's start does not count as steady.
    for (long long k = 0; k + 1 < n / 2; ++k) {
        if (df[k] > df[k + 1]) {
            if (m_debugLevel > 1) {
                std::cerr << "stretch peak offset: " << k << " (peak " << df[k] << ")"
                          << std::endl;
            }
            for (long long i = 0; i < k; ++i) df[i] = df[k];
            break;
        }
    }

    const float maxDf = n > 0 ? *std::max_element(df.begin(), df.end()) : 0.f;

    // The last 100 ms of the region stretch less.
    long long ramp = std::lrint(0.1 * double(m_sampleRate) / double(increment));
    ramp = std::min(ramp, n / 5);
    for (long long j = 0; j < ramp; ++j) {
        float &v = df[n - ramp + j];
        v += (maxDf - v) * float(j) * (1.f / float(ramp));
    }

    long long toAllot = (long long)duration - increment * n;
    if (m_debugLevel > 1) {
        std::cerr << "region of " << n << " chunks, output duration " << duration
                  << ", increment " << increment << ", toAllot " << toAllot << std::endl;
    }

    // Search for an adjustment that keeps the largest increment plausible.
    float adjustment = 0.f;
    bool tooLong = true, tooShort = true, better = false;
    long long prevExtreme = 0;
    int passes = 0;
    Displacement measured{0.f, 0.0, 0.0};

    while (tooLong || tooShort) {
        if (passes == 10) {
            if (tooLong) {
                if (better) {
                    std::cerr << "WARNING: No acceptable displacement adjustment found, using "
                                 "latest values:\nthis region could sound bad"
                              << std::endl;
                    adjustment -= 0.1f * maxDf;
                } else {
                    std::cerr << "WARNING: No acceptable displacement adjustment found, using "
                                 "defaults:\nthis region could sound bad"
                              << std::endl;
                    adjustment = 1.f;
                    measured = measureDisplacement(df, adjustment);
                }
            } else {
                std::cerr << "WARNING: No acceptable displacement adjustment found, using flat "
                             "distribution:\nthis region could sound bad"
                          << std::endl;
                std::fill(df.begin(), df.end(), 1.f);
                adjustment = 1.f;
                measured = measureDisplacement(df, adjustment);
            }
            break;
        }
        ++passes;

        measured = measureDisplacement(df, adjustment);
        if (m_debugLevel > 1) {
            std::cerr << "totalDisplacement " << measured.total << ", max " << measured.largest
                      << " (maxDf " << maxDf << ", df count " << n << ")" << std::endl;
        }

        if (measured.total == 0) {
            if (n > 0 && adjustment == 0.f) {
                adjustment = 1.f;
                tooLong = tooShort = true;
                continue;
            }
            break;
        }

        const long long extreme =
            increment + std::lrint(double(toAllot) * measured.largest / measured.total);
        const float q = ratio * float(increment);

        if (extreme < 0) {
            if (m_debugLevel > 0) {
                std::cerr << "NOTE: extreme increment " << extreme << " < 0, adjusting"
                          << std::endl;
            }
            tooShort = true;
            tooLong = false;
        } else if (ratio >= 1.f) {
            if (double(extreme) > 2.0 * double(q)) {
                if (m_debugLevel > 0) {
                    std::cerr << "NOTE: extreme increment " << extreme << " > " << 2.f * q
                              << ", adjusting" << std::endl;
                }
                better = extreme < prevExtreme;
                prevExtreme = extreme;
                tooLong = true;
                tooShort = false;
            } else {
                if (double(extreme) < std::floor(double(q))) {
                    std::cerr << "WARNING: extreme increment " << extreme << " < " << q
                              << std::endl;
                }
                break;
            }
        } else {
            if (double(extreme) > std::ceil(double(q))) {
                std::cerr << "WARNING: extreme increment " << extreme << " > " << q
                          << std::endl;
                break;
            } else if (double(extreme) < double(q) * 0.5) {
                if (m_debugLevel > 0) {
                    std::cerr << "NOTE: extreme increment " << extreme << " < " << q * 0.5
                              << ", adjusting" << std::endl;
                }
                better = extreme > prevExtreme;
                prevExtreme = extreme;
                tooShort = true;
                tooLong = false;
            } else {
                break;
            }
        }
        adjustment += 0.1f * maxDf;
    }

    // Allot, chunk by chunk.
    std::vector<int> increments;
    increments.reserve(size_t(n));
    double totalDisplacement = measured.total;
    long long sum = 0;

    for (long long i = 0; i < n; ++i) {
        double displacement = double(measured.maxDf - df[i]);
        if (displacement < 0) displacement -= adjustment;
        else displacement += adjustment;

        long long inc;
        if (i == 0 && phaseReset) {
            inc = (n == 1) ? (long long)duration : increment;
            if (m_debugLevel > 2) {
                std::cerr << "Phase reset at first chunk" << std::endl;
            }
            totalDisplacement -= displacement;
        } else {
            const double allotment =
                totalDisplacement == 0 ? 0.0 : displacement * double(toAllot) / totalDisplacement;
            long long rounded = std::lrint(allotment);
            if (i == n - 1) rounded = toAllot;
            inc = increment + rounded;
            if (inc < 0) {
                std::cerr << "*** WARNING: increment " << inc << " <= 0, rounding to zero"
                          << std::endl;
                inc = 0;
                toAllot += increment;
            } else {
                toAllot -= rounded;
            }
            totalDisplacement -= displacement;
            if (m_debugLevel > 2) {
                std::cerr << "df " << regionDf[size_t(i)] << ", smoothed " << df[size_t(i)]
                          << ", disp " << displacement << ", allot " << allotment << ", incr "
                          << inc << ", remain " << toAllot << std::endl;
            }
        }
        increments.push_back(int(inc));
        sum += inc;
    }

    if (m_debugLevel > 2) {
        std::cerr << "total increment: " << sum << ", left over: " << toAllot
                  << " to allot, displacement " << totalDisplacement << std::endl;
    }
    if (sum != duration) {
        std::cerr << "*** WARNING: calculated output duration " << sum << " != expected "
                  << duration << std::endl;
    }
    return increments;
}

namespace {
// Below this ratio the output could not work off the input lengths of the
// chunks that hold a transient before the next one (at a transient every
// quarter second): they take their ideal length instead, and transients are
// not placed.
const double minimumHoldRatio = 0.5;
} // namespace

double StretchCalculator::divergenceTarget(double ratio, double increment) const
{
    // A transient is found by the first chunk whose window reaches it, up
    // to half a window after the chunk's centre, and its frame carries it at
    // that offset: placed at ratio times the centre's time, it would come
    // out late by (1 - ratio) times the offset below a ratio of 1. Output
    // cannot be taken back once written, so the output runs that far ahead
    // all along, with an increment to spare for what the last transient's
    // chunks have not worked off yet; placeTransient then puts the frame
    // exactly. Above a ratio of 1 the frame is simply put later.
    // Below minimumHoldRatio the output could not work off the frames put
    // later either, and exact timing means little there.
    if (m_window == 0 || !(ratio < 1.0) || ratio < minimumHoldRatio) return 0.0;
    return -(1.0 - ratio) * (0.5 * double(m_window) + increment);
}

size_t StretchCalculator::transientHoldChunks(double ratio, size_t windowSize, size_t fftSize,
                                              size_t increment)
{
    if (increment == 0) return 0;
    const size_t throughout = windowSize / increment;
    return (ratio > 2.0 && fftSize < windowSize) ? throughout : throughout / 2;
}

bool StretchCalculator::attackToTakeOut(long long onsetAt, long long onsetOut, size_t windowSize,
                                        size_t fftSize, size_t attackLead, size_t longestAttack,
                                        int &onsetIndex)
{
    // A window folded into the frame puts its samples elsewhere.
    if (windowSize == 0 || fftSize != windowSize) return false;
    const long long window = (long long)windowSize, lead = (long long)attackLead;
    const long long at = window / 2 + onsetAt;
    // The attack and its fades are no longer in the window.
    if (at + (long long)longestAttack + lead <= 0 || at - 2 * lead >= window) return false;
    // Inside its frame the onset comes out where it should, and a frame
    // that moves it no further than the window has it wraps nothing round.
    if (onsetOut - lead >= -(long long)fftSize / 2 || onsetOut >= onsetAt) return false;
    onsetIndex = int(at);
    return true;
}

bool StretchCalculator::realtimeAttackToTakeOut(int &onsetIndex) const
{
    return m_followingOnset && attackToTakeOut(m_onsetAt, m_onsetOut, m_window, m_fftSize,
                                               m_attackLead, m_longestAttack, onsetIndex);
}

void StretchCalculator::followOnset(long long input, long long output)
{
    if (!m_followingOnset) return;
    m_onsetAt -= input;
    m_onsetOut -= output;
    // Gone from the windows of the chunks to come.
    if ((long long)m_window / 2 + m_onsetAt + (long long)(m_longestAttack + m_attackLead) <= 0) {
        m_followingOnset = false;
    }
}

void StretchCalculator::resetRealtime()
{
    m_prevDf = 0.f;
    m_divergence = 0.0;
    m_recovery = 0.f;
    m_prevRatio = 1.f;
    m_transientAmnesty = 0;
    m_transientHold = 0;
    m_transientInput = 0;
    m_transientOwn = 0;
    m_followingOnset = false;
    m_onsetAt = 0;
    m_onsetOut = 0;
    m_divergenceBeforeTransient = 0.0;
}

int StretchCalculator::placeTransient(double ratio, double offset)
{
    // The next chunk sees the onset an increment earlier in its window, and
    // its frame comes the transient chunk's own length after this one's.
    if (m_window > 0) {
        m_followingOnset = true;
        m_onsetAt = std::llrint(offset) - m_transientInput;
        m_onsetOut = std::llrint(offset) - m_transientOwn;
    }
    if (m_window == 0 || ratio < minimumHoldRatio) return 0;
    const double wanted = (ratio - 1.0) * offset - m_divergenceBeforeTransient;
    const long long shift = std::lrint(wanted);
    if (shift <= 0) return 0;
    m_divergence += double(shift);
    m_divergenceBeforeTransient += double(shift);
    return int(shift);
}

int StretchCalculator::calculateSingle(double ratio, float df, size_t incrementArg,
                                       bool onsetConfirmed)
{
    const long long increment = (long long)(incrementArg == 0 ? m_increment : incrementArg);
    const double inc = double(increment);
    const double rate = double(m_sampleRate);
    if (!std::isfinite(df)) df = 0.f; // see finiteCopy

    const bool transient =
        onsetConfirmed && m_useHardPeaks && df > m_prevDf * 1.1f && df > 0.35f;

    if (m_debugLevel > 2) {
        std::cerr << "df = " << df << ", prevDf = " << m_prevDf << ", thresh = " << 0.35f
                  << std::endl;
    }

    m_prevRatio = float(ratio);
    m_prevDf = df;

    const double ideal = ratio * inc;
    const double target = divergenceTarget(ratio, inc);

    if (transient && m_transientAmnesty == 0) {
        if (m_debugLevel > 1) {
            std::cerr << "StretchCalculator::calculateSingle: transient (df " << df
                      << ", threshold " << 0.35f << ")" << std::endl;
        }
        // The chunk keeps its input length, or less where the ratio asks
        // for less: a transient every quarter second at a ratio of 0.004
        // would otherwise make the output many times too long. The
        // difference from the ideal is worked off over about the next 100 ms.
        const bool hold = ratio >= minimumHoldRatio && m_window > 0;
        const long long own = (ratio < 1.0 && !hold) ? std::max(1LL, (long long)std::lrint(ideal))
                                                     : increment;
        m_divergenceBeforeTransient = m_divergence;
        m_divergence += double(own) - ideal;
        m_recovery = float((1.0 / (0.1 * rate)) * (m_divergence - target) * inc);
        m_transientAmnesty = int(ceilDiv((long long)m_sampleRate, 20 * increment));
        // The chunks whose windows reach the transient before it lies at
        // their centre follow at their input length, so that it comes out
        // as it went in. Advanced by less than their input, the phases of a
        // noisy hit (a drum) no longer follow where it lies in the frame
        // and it smears to before its start; advanced by more, the frame
        // moves the attack by more than it holds (see attackToTakeOut). The
        // chunks after them stretch as usual, so that the hit's decay
        // follows the ratio (see transientHoldChunks).
        m_transientHold =
            hold ? int(transientHoldChunks(ratio, m_window, m_fftSize, size_t(increment))) : 0;
        // Followed from placeTransient on, which knows where the onset lies.
        m_followingOnset = false;
        m_transientInput = increment;
        m_transientOwn = own;
        return int(-own);
    }

    if (m_transientHold > 0) {
        --m_transientHold;
        if (m_transientAmnesty > 0) --m_transientAmnesty;
        if (ratio >= minimumHoldRatio) {
            m_divergence += inc - ideal;
            m_recovery = float((m_divergence - target) / (rate * 0.1) * inc);
            followOnset(increment, increment);
            return int(increment);
        }
    }

    // The pull is renewed from the divergence at every chunk, not only when
    // the ratio changes: with a ratio that single precision holds exactly the
    // stale pull of an earlier moment would let each chunk's rounding error
    // pile up (at 0.25 x 455 a quarter sample a chunk, for good). Other
    // ratios count as changed at every call anyway.
    m_recovery = float((m_divergence - target) / (rate * 0.1) * inc);
    if (m_transientAmnesty > 0) --m_transientAmnesty;

    const long long incr = std::lrint(ideal - double(m_recovery));
    const bool report = m_debugLevel > 2 || (m_debugLevel > 1 && m_divergence != 0.0);
    if (report) {
        std::cerr << "divergence = " << m_divergence << ", recovery = " << m_recovery
                  << ", incr = " << incr << ", ";
    }

    const long long lower = std::lrint(0.5 * ideal);
    const long long result = incr < lower ? lower : std::min(incr, (long long)std::lrint(2.0 * ideal));

    if (report) {
        std::cerr << "divdiff = " << (ideal - double(result)) << std::endl;
    }

    const double previousDivergence = m_divergence - target;
    m_divergence -= ideal - double(result);
    const double divergence = m_divergence - target;
    // A divergence that leaves exactly 0 counts as changing sign: rounding
    // often lands it there, and the old recovery would then push it on the
    // wrong way without end.
    if ((previousDivergence <= 0 && divergence > 0) ||
        (previousDivergence >= 0 && divergence < 0)) {
        m_recovery = float(divergence / (rate * 0.1) * inc);
    }
    followOnset(increment, result);
    return int(result);
}

} // namespace Vortel
