/*
 * Creates one builder per onset-detection curve, each bound to its curve class and to a URI made
 * by thingUri; no curve object is constructed here.
 */
#include "dsp/AudioCurveBuilder.h"

#include "dsp/CompoundAudioCurve.h"
#include "dsp/ConstantAudioCurve.h"
#include "dsp/HighFrequencyAudioCurve.h"
#include "dsp/PercussiveAudioCurve.h"
#include "dsp/SilentAudioCurve.h"
#include "dsp/SpectralDifferenceAudioCurve.h"

namespace Vortel {

// The factory parameter is unnamed and never touched. The statics are constructed on the first
// call only, so a repeated call creates no further builders.
void registerThingBuilders(AudioCurveFactory &)
{
    // Function-local statics: built in this order on the first call, and
    // destroyed before the factory at exit.
    static AudioCurveBuilder<CompoundAudioCurve> compound(
        thingUri("/rdf/vortel/dsp/CompoundAudioCurve"));
    static AudioCurveBuilder<ConstantAudioCurve> constant(
        thingUri("/rdf/vortel/dsp/ConstantAudioCurve"));
    static AudioCurveBuilder<HighFrequencyAudioCurve> highFrequency(
        thingUri("/rdf/vortel/dsp/HighFrequencyAudioCurve"));
    static AudioCurveBuilder<PercussiveAudioCurve> percussive(
        thingUri("/rdf/vortel/dsp/PercussiveAudioCurve"));
    static AudioCurveBuilder<SilentAudioCurve> silent(
        thingUri("/rdf/vortel/dsp/SilentAudioCurve"));
    static AudioCurveBuilder<SpectralDifferenceAudioCurve> spectralDifference(
        thingUri("/rdf/vortel/dsp/SpectralDifferenceAudioCurve"));
}

} // namespace Vortel
