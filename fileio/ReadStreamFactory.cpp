#include "ReadStreamFactory.h"

#include "AudioReadStreamBuilder.h"
#include "CoreAudioReadStream.h"
#include "FileExceptions.h"
#include "QuickTimeReadStream.h"

#include <QFileInfo>

namespace Vortel {

namespace {

typedef ThingFactory<AudioReadStream, QString> Factory;

const QStringList &readableExtensions()
{
    static const QStringList extensions {
        "aiff", "aif", "au", "avi", "m4a", "m4b", "m4p", "m4v", "mov", "mp3", "mp4", "wav"
    };
    return extensions;
}

}

void registerThingBuilders(ThingFactory<AudioReadStream, QString> &)
{
    // Function-local statics: destroyed at exit before the factory. The
    // second reader finds every extension taken and is reachable by URI only.
    static AudioReadStreamBuilder<QuickTimeReadStream> quickTime(
        thingUri("/rdf/vortel/fileio/QuickTimeReadStream"), readableExtensions());
    static AudioReadStreamBuilder<CoreAudioReadStream> coreAudio(
        thingUri("/rdf/vortel/fileio/CoreAudioReadStream"), readableExtensions());
}

QString ReadStreamFactory::extensionOf(QString path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf('.');
    if (dot < 0) return QString();
    return name.mid(dot + 1).toLower();
}

AudioReadStream *ReadStreamFactory::createForFile(QString path)
{
    AudioReadStream *stream = nullptr;
    try {
        stream = Factory::getInstance().createFor(extensionOf(path), path);
    } catch (const UnknownTagException &) {
        throw UnknownFileType(path);
    } catch (const UnknownThingException &) {
        throw UnknownFileType(path);
    }
    if (!stream) throw UnknownFileType(path);
    return stream;
}

QStringList ReadStreamFactory::extensionList()
{
    return Factory::getInstance().getTags();
}

bool ReadStreamFactory::canOpen(QString path)
{
    return extensionList().contains(extensionOf(path));
}

}
