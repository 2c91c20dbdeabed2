/*
 * Picks a conversion back end once, at construction, and forwards every later call to it through
 * the ResamplerImpl interface. Quality 0 to 2 with RatioFixed takes D_Polyphase, and with
 * RatioMayChange takes D_Speex; any other quality aborts the process. The object owns the back end
 * in m_d and deletes it with itself.
 */
#include "dsp/Resampler.h"

#include "dsp/ResamplerImpl.h"
#include "dsp/PolyphaseResampler.h"
#include "dsp/SpeexResampler.h"
#include "system/Profiler.h"

#include <cstdlib>
#include <iostream>

namespace Vortel {

namespace {

// Back-end numbers: -1 none, 0 the vendor library's (never built here), 2 Speex,
// 3 the fixed-ratio polyphase filter.
const int methodNone = -1;
const int methodSpeex = 2;
const int methodPolyphase = 3;

void failConstruction(int quality, int channels, int maxBufferSize, const char *why)
{
    std::cerr << "Resampler::Resampler(" << quality << ", " << channels << ", " << maxBufferSize
              << "): " << why << std::endl;
    std::abort();
}

} // namespace

Resampler::Resampler(int quality, int channels, int maxBufferSize, int debugLevel, RatioUse use) :
    m_d(nullptr),
    m_method(methodNone)
{
    // A quality outside 0 to 2 leaves methodNone, which falls through to failConstruction below;
    // quality 3 with RatioFixed aborts rather than taking the polyphase filter.
    if (quality >= 0 && quality <= 2) m_method = use == RatioFixed ? methodPolyphase : methodSpeex;

    if (m_method == methodSpeex) {
        m_d = new Resamplers::D_Speex(quality, channels, maxBufferSize, debugLevel);
    } else if (m_method == methodPolyphase) {
        // With a channel count of zero or less, this throws ImplementationError before
        // construction, which is the same exception D_Speex throws for such a count.
        if (channels <= 0) {
            std::cerr << "Resampler::Resampler: no channels for the polyphase resampler" << std::endl;
            throw ImplementationError;
        }
        m_d = new Resamplers::D_Polyphase(channels, maxBufferSize, debugLevel);
    } else {
        failConstruction(quality, channels, maxBufferSize, "No implementation available!");
    }
    if (!m_d) {
        failConstruction(quality, channels, maxBufferSize, "Internal error: No implementation selected");
    }
}

Resampler::~Resampler()
{
    delete m_d;
}

int Resampler::resample(const float *const *in, float *const *out, int count, float ratio,
                        bool final)
{
    // Both conversion entry points use the same profile name.
    ProfilePoint profile("Resampler::resample");
    return m_d->resample(in, out, count, ratio, final);
}

int Resampler::resampleInterleavedFrames(const float *in, float *out, int count, float ratio,
                                         bool final)
{
    ProfilePoint profile("Resampler::resample");
    return m_d->resampleInterleavedFrames(in, out, count, ratio, final);
}

int Resampler::getChannelCount() const
{
    return m_d->getChannelCount();
}

void Resampler::reset()
{
    m_d->reset();
}

} // namespace Vortel
