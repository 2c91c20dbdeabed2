#ifndef VORTEL_FILEIO_AUDIOWRITESTREAMBUILDER_H
#define VORTEL_FILEIO_AUDIOWRITESTREAMBUILDER_H

// Builder of one writer class for the write factory; announces itself on
// standard error when it registers. Constructed during the factory's fill.

#include "AudioWriteStream.h"
#include "system/System.h"
#include "system/ThingFactory.h"

#include <QString>
#include <QStringList>

#include <iostream>

namespace Vortel {

template <typename X>
class AudioWriteStreamBuilder
    : public ConcreteThingBuilder<X, AudioWriteStream, AudioWriteStream::Target>
{
public:
    AudioWriteStreamBuilder(QString uri, QStringList extensions)
        : ConcreteThingBuilder<X, AudioWriteStream, AudioWriteStream::Target>(uri, extensions)
    {
        std::cerr << "Registering stream builder: " << uri << std::endl;
    }
};

}

#endif
