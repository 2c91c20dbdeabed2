/*
 * Forwards each public call to the Impl that the constructor creates and the destructor deletes.
 * Calls that would run or resize the processing first ask inert(). On an inert stretcher they do
 * nothing, and their queries answer with neutral values: latency, samples required, input
 * increment and retrieved count are 0, and the vectors are empty. Calls that touch only settings
 * reach Impl either way: the ratio and pitch getters, the phase and formant options, the frequency
 * cutoffs, the channel count and the debug level.
 */
#include "MalleoStretcher.h"
#include "MalleoStretcherImpl.h"

// An inert stretcher (built with parameters it cannot serve) has nothing set
// up behind it: every call that would reach that state is answered here.

namespace Vortel {

// Impl is always built, even for parameters it cannot serve; inertness is asked of it at each
// call, not decided here.
MalleoStretcher::MalleoStretcher(unsigned int sampleRate, unsigned int channels,
                                 Options options, double initialTimeRatio,
                                 double initialPitchScale) :
    m_d(new Impl(sampleRate, channels, options, initialTimeRatio, initialPitchScale))
{
}

MalleoStretcher::~MalleoStretcher()
{
    // Copying is deleted in the class, so each Impl has exactly one owner and is deleted once.
    delete m_d;
}

void MalleoStretcher::reset() { if (!m_d->inert()) m_d->reset(); }
void MalleoStretcher::setTimeRatio(double ratio) { if (!m_d->inert()) m_d->setTimeRatio(ratio); }
void MalleoStretcher::setPitchScale(double scale) { if (!m_d->inert()) m_d->setPitchScale(scale); }
double MalleoStretcher::getTimeRatio() const { return m_d->getTimeRatio(); }
double MalleoStretcher::getPitchScale() const { return m_d->getPitchScale(); }
// Impl's latency is converted to unsigned here; an inert stretcher reports 0.
unsigned int MalleoStretcher::getLatency() const { return m_d->inert() ? 0u : unsigned(m_d->getLatency()); }
void MalleoStretcher::setTransientsOption(Options options) { if (!m_d->inert()) m_d->setTransientsOption(options); }
void MalleoStretcher::setDetectorOption(Options options) { if (!m_d->inert()) m_d->setDetectorOption(options); }
// These two reach Impl with no inert check, unlike the other option setters around them.
void MalleoStretcher::setPhaseOption(Options options) { m_d->setPhaseOption(options); }
void MalleoStretcher::setFormantOption(Options options) { m_d->setFormantOption(options); }
void MalleoStretcher::setPitchOption(Options options) { if (!m_d->inert()) m_d->setPitchOption(options); }
void MalleoStretcher::setExpectedInputDuration(unsigned int frames) { if (!m_d->inert()) m_d->setExpectedInputDuration(frames); }
void MalleoStretcher::setMaxProcessSize(unsigned int frames) { if (!m_d->inert()) m_d->setMaxProcessSize(frames); }

void MalleoStretcher::reserveRealtimeRange(double minRatio, double maxRatio, double minPitch, double maxPitch)
{
    if (!m_d->inert()) m_d->reserveRealtimeRange(minRatio, maxRatio, minPitch, maxPitch);
}

void MalleoStretcher::setKeyFrameMap(const std::map<unsigned int, unsigned int> &mapping)
{
    if (!m_d->inert()) m_d->setKeyFrameMap(mapping);
}

void MalleoStretcher::study(const float *const *input, unsigned int frames, bool final)
{
    if (!m_d->inert()) m_d->study(input, frames, final);
}

void MalleoStretcher::calculateStretch() { if (!m_d->inert()) m_d->calculateStretch(); }
unsigned int MalleoStretcher::getSamplesRequired() const { return m_d->inert() ? 0u : m_d->getSamplesRequired(); }

void MalleoStretcher::process(const float *const *input, unsigned int frames, bool final)
{
    if (!m_d->inert()) m_d->process(input, frames, final);
}

// Impl's available also gives -1 once every channel's output is complete and read, so a caller's
// loop that stops at -1 ends at once on an inert stretcher.
int MalleoStretcher::available() const { return m_d->inert() ? -1 : m_d->available(); }

unsigned int MalleoStretcher::retrieve(float *const *output, unsigned int frames) const
{
    return m_d->inert() ? 0u : m_d->retrieve(output, frames);
}

// The cutoffs are forwarded with no inert check, so an inert stretcher still reports and takes
// them.
float MalleoStretcher::getFrequencyCutoff(int index) const { return m_d->getFrequencyCutoff(index); }
void MalleoStretcher::setFrequencyCutoff(int index, float hertz) { m_d->setFrequencyCutoff(index, hertz); }
unsigned int MalleoStretcher::getInputIncrement() const { return m_d->inert() ? 0u : m_d->getInputIncrement(); }
std::vector<int> MalleoStretcher::getOutputIncrements() const
{
    return m_d->inert() ? std::vector<int>() : m_d->getOutputIncrements();
}
std::vector<float> MalleoStretcher::getPhaseResetCurve() const
{
    return m_d->inert() ? std::vector<float>() : m_d->getPhaseResetCurve();
}
std::vector<int> MalleoStretcher::getPeakChunks() const
{
    return m_d->inert() ? std::vector<int>() : m_d->getPeakChunks();
}
unsigned int MalleoStretcher::getChannelCount() const { return m_d->getChannelCount(); }
void MalleoStretcher::setDebugLevel(int level) { m_d->setDebugLevel(level); }
// Static: it goes to Impl's class-wide default, not through m_d.
void MalleoStretcher::setDefaultDebugLevel(int level) { Impl::setDefaultDebugLevel(level); }

} // namespace Vortel
