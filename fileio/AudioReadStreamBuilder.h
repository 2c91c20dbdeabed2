#ifndef VORTEL_FILEIO_AUDIOREADSTREAMBUILDER_H
#define VORTEL_FILEIO_AUDIOREADSTREAMBUILDER_H

// Builder of one reader class for the read factory; announces itself on
// standard error when it registers. Constructed during the factory's fill.

#include "AudioReadStream.h"
#include "system/System.h"
#include "system/ThingFactory.h"

#include <QString>
#include <QStringList>

#include <iostream>

namespace Vortel {

template <typename X>
class AudioReadStreamBuilder : public ConcreteThingBuilder<X, AudioReadStream, QString>
{
public:
    AudioReadStreamBuilder(QString uri, QStringList extensions)
        : ConcreteThingBuilder<X, AudioReadStream, QString>(uri, extensions)
    {
        std::cerr << "Registering stream builder: " << uri << std::endl;
    }
};

}

#endif
