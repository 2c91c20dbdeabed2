#pragma once

#include <vamp-hostsdk/PluginWrapper.h>

// Lets a host that delivers time-domain audio run a Vamp plug-in that wants
// spectra: it reports the time domain and turns every block into a spectrum
// (Hann window, halves swapped so the block's centre comes first, real FFT)
// for the wrapped plug-in, whose timestamps it moves to the block's centre.
// A time-domain plug-in passes through untouched. Owns the wrapped plug-in.
// One thread at a time; no lock.
namespace Vortel {

class VampPluginInputDomainAdapter : public Vamp::HostExt::PluginWrapper
{
public:
    explicit VampPluginInputDomainAdapter(Vamp::Plugin *plugin); // takes ownership
    ~VampPluginInputDomainAdapter() override;

    VampPluginInputDomainAdapter(const VampPluginInputDomainAdapter &) = delete;
    VampPluginInputDomainAdapter &operator=(const VampPluginInputDomainAdapter &) = delete;

    // Refuses a block size below 2 or not a power of two (the plug-in is then
    // not initialised); otherwise returns the plug-in's answer.
    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;

    InputDomain getInputDomain() const override;

    // For a frequency-domain plug-in: its preference made a power of two (with
    // a warning when that changes it), 1024 when it states none.
    size_t getPreferredBlockSize() const override;
    // The plug-in's preferred step when it states one; otherwise half the
    // preferred block for a frequency-domain plug-in, 0 for a time-domain one.
    size_t getPreferredStepSize() const override;

    // Allocates nothing itself; every buffer is made in initialise.
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;

    // What process adds to the timestamps it passes on: half a block for a
    // frequency-domain plug-in, zero otherwise.
    Vamp::RealTime getTimestampAdjustment() const;

private:
    class Impl;
    Impl *m_impl;
};

} // namespace Vortel
