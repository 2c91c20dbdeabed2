#pragma once

// Registration of the onset-detection curves with the thing factory, by URI
// only (no tags). Nothing in the program builds a curve through the factory;
// the registry is filled so that every curve class can be named. Used on one
// thread (see ThingFactory).

#include "dsp/AudioCurveCalculator.h"
#include "system/ThingFactory.h"

namespace Vortel {

typedef ThingFactory<AudioCurveCalculator, AudioCurveCalculator::Parameters> AudioCurveFactory;

template <typename X>
class AudioCurveBuilder
    : public ConcreteThingBuilder<X, AudioCurveCalculator, AudioCurveCalculator::Parameters> {
public:
    explicit AudioCurveBuilder(const QString &uri) :
        ConcreteThingBuilder<X, AudioCurveCalculator, AudioCurveCalculator::Parameters>(uri)
    {
    }
};

// Registers the six curves, in a fixed order: compound, constant, high
// frequency, percussive, silent, spectral difference. Called once by
// AudioCurveFactory::getInstance on first use.
void registerThingBuilders(AudioCurveFactory &factory);

} // namespace Vortel
