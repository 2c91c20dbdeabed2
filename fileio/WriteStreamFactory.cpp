/*
 * Chooses an audio writer by the lowercase extension of the target path, using one factory keyed
 * by extension tags. registerThingBuilders makes static builders, once, for the tags "wav" and
 * "m4a". createForFile turns every lookup failure into UnknownFileType, whether the factory throws
 * or returns null. The extension list, canOpen and the preferred-extension queries all read that
 * same factory's tags.
 */
#include "WriteStreamFactory.h"

#include "AudioWriteStreamBuilder.h"
#include "CoreAudioWriteStream.h"
#include "FileExceptions.h"
#include "ReadStreamFactory.h"
#include "SimpleWavFileWriteStream.h"

namespace Vortel {

namespace {

typedef ThingFactory<AudioWriteStream, AudioWriteStream::Target> Factory;

QString firstWritable(const QStringList &candidates)
{
    // Candidates are tried in the order given, so the earlier entry wins. With "wav" among the
    // tags and "aiff" absent, the uncompressed choice is "wav".
    const QStringList writable = WriteStreamFactory::extensionList();
    for (const QString &candidate : candidates) {
        if (writable.contains(candidate, Qt::CaseSensitive)) return candidate;
    }
    // An empty string when no candidate is writable.
    return QString("");
}

}

void registerThingBuilders(ThingFactory<AudioWriteStream, AudioWriteStream::Target> &)
{
    static AudioWriteStreamBuilder<SimpleWavFileWriteStream> wav(
        thingUri("/rdf/vortel/fileio/SimpleWavFileWriteStream"), QStringList {"wav"});
    static AudioWriteStreamBuilder<CoreAudioWriteStream> aac(
        thingUri("/rdf/vortel/fileio/CoreAudioWriteStream"), QStringList {"m4a"});
}

AudioWriteStream *WriteStreamFactory::createForFile(AudioWriteStream::Target target)
{
    AudioWriteStream *stream = nullptr;
    try {
        stream = Factory::getInstance().createFor(ReadStreamFactory::extensionOf(target.path), target);
    } catch (const UnknownTagException &) {
        throw UnknownFileType(target.path);
    } catch (const UnknownThingException &) {
        throw UnknownFileType(target.path);
    }
    // A null result is treated like an unknown tag, so callers only ever see UnknownFileType.
    if (!stream) throw UnknownFileType(target.path);
    return stream;
}

QStringList WriteStreamFactory::extensionList()
{
    return Factory::getInstance().getTags();
}

bool WriteStreamFactory::canOpen(QString path)
{
    return extensionList().contains(ReadStreamFactory::extensionOf(path));
}

QString WriteStreamFactory::preferredCompressedExtension()
{
    return firstWritable({"mp3", "m4a", "ogg", "oga"});
}

QString WriteStreamFactory::preferredUncompressedExtension()
{
    return firstWritable({"wav", "aiff"});
}

}
