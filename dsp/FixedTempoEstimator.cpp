#include "dsp/FixedTempoEstimator.h"

#include "dsp/TempoEstimator.h"
#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace Vortel {

namespace {

const char *const minParameter = "min";
const char *const maxParameter = "max";
const char *const maxLengthParameter = "maxlen";

// Outputs carry at most this many candidates.
const size_t reportedCandidates = 10;

// The curve is one float per step; beyond this the count no longer fits the
// signed sizes that the estimation and the allocator work in.
const float largestCapacity = float(1 << 30);

// The rate as the estimation takes it, truncated; a rate that has no integer
// form (NaN, out of range) estimates nothing anyway, so it becomes 0.
int integerRate(float rate)
{
    if (!(std::fabs(rate) < 2147483520.f)) return 0;
    return int(rate);
}

void refuse(const char *operation, const char *why)
{
    std::cerr << "ERROR: FixedTempoEstimator::" << operation << ": " << why << std::endl;
}

} // namespace

class FixedTempoEstimator::Core
{
public:
    using Feature = Vamp::Plugin::Feature;
    using FeatureSet = Vamp::Plugin::FeatureSet;

    explicit Core(float inputSampleRate) :
        m_inputSampleRate(inputSampleRate),
        m_stepSize(0),
        m_blockSize(0),
        m_minTempo(50.f),
        m_maxTempo(190.f),
        m_maxLengthSeconds(10.f),
        m_priorSpectrum(nullptr),
        m_capacity(0),
        m_curve(nullptr),
        m_count(0)
    {
    }

    ~Core()
    {
        freeAligned(m_priorSpectrum);
        freeAligned(m_curve);
    }

    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    bool initialised() const { return m_stepSize != 0; }

    float parameter(const std::string &id) const
    {
        if (id == minParameter) return m_minTempo;
        if (id == maxParameter) return m_maxTempo;
        if (id == maxLengthParameter) return m_maxLengthSeconds;
        return 0.f;
    }

    void setParameter(const std::string &id, float value)
    {
        if (id == minParameter) {
            m_minTempo = value;
        } else if (id == maxParameter) {
            m_maxTempo = value;
        } else if (id == maxLengthParameter) {
            // This one sizes an allocation: keep it inside its stated range
            // (a NaN leaves the old value).
            if (value >= 2.f && value <= 40.f) m_maxLengthSeconds = value;
            else if (value < 2.f) m_maxLengthSeconds = 2.f;
            else if (value > 40.f) m_maxLengthSeconds = 40.f;
        }
    }

    bool initialise(size_t stepSize, size_t blockSize)
    {
        if (stepSize == 0) {
            refuse("initialise", "step size 0 not supported");
            return false;
        }
        // Below one frame per second there is no curve to fill, and the host
        // SDK's timestamp conversions divide by the whole rate: refusing here
        // keeps a host's chain from ever running at such a rate.
        if (!(m_inputSampleRate >= 1.f)) {
            std::cerr << "ERROR: FixedTempoEstimator::initialise: sample rate "
                      << m_inputSampleRate << " not supported" << std::endl;
            return false;
        }
        if (stepSize > size_t(INT_MAX) || blockSize > size_t(INT_MAX)) {
            refuse("initialise", "step or block size too large");
            return false;
        }

        // Single precision, truncated: 10 s at 44100 Hz in steps of 64 is 6890.
        const float capacity = (m_maxLengthSeconds * m_inputSampleRate) / float(stepSize);
        if (capacity >= largestCapacity) {
            refuse("initialise", "sample rate too high for the curve length");
            return false;
        }
        // A short maximum length at a low rate can leave no room for a curve;
        // the run then simply reports nothing.
        const unsigned int slots = capacity >= 1.f ? (unsigned int)(capacity) : 0;

        // The allocator refuses empty arrays, so each gets at least one slot.
        const int priorSize = int(blockSize / 2);
        float *prior = allocateAligned<float>(std::max(priorSize, 1));
        float *curve = nullptr;
        try {
            curve = allocateAligned<float>(std::max(int(slots), 1));
        } catch (...) {
            freeAligned(prior);
            throw;
        }
        Vector::zero(prior, std::max(priorSize, 1));
        Vector::zero(curve, std::max(int(slots), 1));

        // A second initialise (a host initialising its adapter chain again)
        // starts afresh with the new sizes: the old arrays go only once the
        // new ones exist, so a failed allocation leaves the old run intact.
        freeAligned(m_priorSpectrum);
        freeAligned(m_curve);
        m_stepSize = (unsigned int)stepSize;
        m_blockSize = (unsigned int)blockSize;
        m_priorSpectrum = prior;
        m_capacity = slots;
        m_curve = curve;
        m_count = 0;
        m_startTime = Vamp::RealTime::zeroTime;
        m_lastTime = Vamp::RealTime::zeroTime;
        m_candidates.clear();
        return true;
    }

    void reset()
    {
        if (!initialised()) return;
        Vector::zero(m_priorSpectrum, std::max(int(m_blockSize / 2), 1));
        Vector::zero(m_curve, std::max(int(m_capacity), 1));
        m_count = 0;
        m_startTime = Vamp::RealTime::zeroTime;
        m_lastTime = Vamp::RealTime::zeroTime;
        m_candidates.clear();
    }

    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp)
    {
        if (!initialised()) {
            refuse("process", "not initialised");
            return FeatureSet();
        }

        if (m_count == 0) m_startTime = timestamp;
        m_lastTime = timestamp;

        if (m_count == m_capacity) {
            estimate();
            FeatureSet features = collectFeatures();
            ++m_count;
            return features;
        }
        if (m_count > m_capacity) return FeatureSet();

        // Spectral difference of the power spectra, leaving out DC and the
        // top bin (no bins at all below a block of 4).
        const float *spectrum = inputBuffers[0];
        const int half = int(m_blockSize / 2);
        float sum = 0.f;
        for (int b = 1; b < half; ++b) {
            const float re = spectrum[b * 2];
            const float im = spectrum[b * 2 + 1];
            const float power = re * re + im * im;
            sum += std::fabs(power - m_priorSpectrum[b]);
            m_priorSpectrum[b] = power;
        }
        m_curve[m_count] = sum;
        ++m_count;
        return FeatureSet();
    }

    FeatureSet remainingFeatures()
    {
        if (!initialised()) return FeatureSet();
        if (m_count > m_capacity) return FeatureSet();
        estimate();
        FeatureSet features = collectFeatures();
        ++m_count;
        return features;
    }

private:
    void estimate()
    {
        if (!m_candidates.empty()) return;

        // Too little audio: under a ninth of the capacity and under a second.
        const float oneSecond = m_inputSampleRate / float(m_stepSize);
        if (m_count < m_capacity / 9 && float(m_count) < oneSecond) return;

        TempoEstimator estimator{integerRate(m_inputSampleRate), int(m_blockSize), int(m_stepSize)};
        estimator.process(m_curve, int(std::min(m_count, m_capacity)));
        m_candidates = estimator.candidates();
    }

    FeatureSet collectFeatures() const
    {
        FeatureSet features;
        if (m_candidates.empty()) return features;

        Feature tempo;
        tempo.hasTimestamp = true;
        tempo.timestamp = m_startTime;
        tempo.hasDuration = true;
        tempo.duration = m_lastTime - m_startTime;

        Feature candidates = tempo;

        tempo.values.push_back(m_candidates[0]);
        char label[32];
        std::snprintf(label, sizeof(label), "%.1f bpm", m_candidates[0]);
        tempo.label = label;

        const size_t n = std::min(m_candidates.size(), reportedCandidates);
        candidates.values.assign(m_candidates.begin(), m_candidates.begin() + n);

        features[0].push_back(tempo);
        features[1].push_back(candidates);
        return features;
    }

    float m_inputSampleRate;
    unsigned int m_stepSize;
    unsigned int m_blockSize;
    float m_minTempo;
    float m_maxTempo;
    float m_maxLengthSeconds;
    float *m_priorSpectrum;
    unsigned int m_capacity;
    float *m_curve;
    unsigned int m_count;
    std::vector<float> m_candidates;
    Vamp::RealTime m_startTime;
    Vamp::RealTime m_lastTime;
};

FixedTempoEstimator::FixedTempoEstimator(float inputSampleRate) :
    Vamp::Plugin(inputSampleRate),
    m_core(new Core(inputSampleRate))
{
}

FixedTempoEstimator::~FixedTempoEstimator()
{
    delete m_core;
}

std::string FixedTempoEstimator::getIdentifier() const { return "tempo"; }
std::string FixedTempoEstimator::getName() const { return ""; }
std::string FixedTempoEstimator::getDescription() const { return ""; }
std::string FixedTempoEstimator::getMaker() const { return ""; }
int FixedTempoEstimator::getPluginVersion() const { return 1; }
std::string FixedTempoEstimator::getCopyright() const { return ""; }

FixedTempoEstimator::ParameterList
FixedTempoEstimator::getParameterDescriptors() const
{
    ParameterList list;

    ParameterDescriptor d;
    d.isQuantized = false;

    d.identifier = minParameter;
    d.unit = "bpm";
    d.minValue = 10;
    d.maxValue = 360;
    d.defaultValue = 50;
    list.push_back(d);

    d.identifier = maxParameter;
    d.defaultValue = 190;
    list.push_back(d);

    d.identifier = maxLengthParameter;
    d.unit = "s";
    d.minValue = 2;
    d.maxValue = 40;
    d.defaultValue = 10;
    list.push_back(d);

    return list;
}

float
FixedTempoEstimator::getParameter(std::string id) const
{
    return m_core->parameter(id);
}

void
FixedTempoEstimator::setParameter(std::string id, float value)
{
    m_core->setParameter(id, value);
}

bool
FixedTempoEstimator::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    if (channels < getMinChannelCount() || channels > getMaxChannelCount()) return false;
    return m_core->initialise(stepSize, blockSize);
}

void
FixedTempoEstimator::reset()
{
    m_core->reset();
}

FixedTempoEstimator::InputDomain
FixedTempoEstimator::getInputDomain() const
{
    return FrequencyDomain;
}

size_t FixedTempoEstimator::getPreferredBlockSize() const { return 256; }
size_t FixedTempoEstimator::getPreferredStepSize() const { return 64; }

FixedTempoEstimator::OutputList
FixedTempoEstimator::getOutputDescriptors() const
{
    OutputList list;

    OutputDescriptor d;
    d.identifier = "tempo";
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = m_inputSampleRate;
    d.hasDuration = true;
    list.push_back(d);

    d.identifier = "candidates";
    d.hasFixedBinCount = false;
    d.binCount = 0;
    list.push_back(d);

    return list;
}

FixedTempoEstimator::FeatureSet
FixedTempoEstimator::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    return m_core->process(inputBuffers, timestamp);
}

FixedTempoEstimator::FeatureSet
FixedTempoEstimator::getRemainingFeatures()
{
    return m_core->remainingFeatures();
}

} // namespace Vortel
