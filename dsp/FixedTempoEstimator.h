#pragma once

#include <vamp-hostsdk/Plugin.h>

// The tempo estimator as a Vamp plug-in: takes frequency-domain blocks of one
// channel, builds an onset-strength curve over at most "maxlen" seconds, and
// reports the best tempo (output 0, "tempo") and up to ten candidates, best
// first (output 1, "candidates"). Built on the host SDK's plug-in class so that
// the host SDK's adapters can wrap it; hosts that deliver time-domain audio run
// it inside VampPluginInputDomainAdapter. One thread at a time; no lock.
namespace Vortel {

class FixedTempoEstimator : public Vamp::Plugin
{
public:
    explicit FixedTempoEstimator(float inputSampleRate);
    ~FixedTempoEstimator() override;

    FixedTempoEstimator(const FixedTempoEstimator &) = delete;
    FixedTempoEstimator &operator=(const FixedTempoEstimator &) = delete;

    std::string getIdentifier() const override;
    std::string getName() const override;
    std::string getDescription() const override;
    std::string getMaker() const override;
    int getPluginVersion() const override;
    std::string getCopyright() const override;

    ParameterList getParameterDescriptors() const override;
    float getParameter(std::string id) const override;
    void setParameter(std::string id, float value) override;

    // Accepts exactly one channel and a non-zero step. A further call starts a
    // fresh run with the sizes it gives, as the first call did; a refused
    // call leaves the plug-in as it was.
    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;

    InputDomain getInputDomain() const override;
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;

    OutputList getOutputDescriptors() const override;

    // Channel 0 holds blockSize / 2 + 1 bins as interleaved real and
    // imaginary parts. Allocates only on the call that produces the result.
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

private:
    class Core;
    Core *m_core;
};

} // namespace Vortel
