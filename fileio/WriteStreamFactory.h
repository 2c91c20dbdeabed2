#ifndef VORTEL_FILEIO_WRITESTREAMFACTORY_H
#define VORTEL_FILEIO_WRITESTREAMFACTORY_H

// Creates writers by the lower-case extension of the target's file name.
// Stateless; called on the GUI thread.

#include "AudioWriteStream.h"

#include <QString>
#include <QStringList>

namespace Vortel {

class WriteStreamFactory
{
public:
    // A new writer that the caller owns; close() and delete it to finish the
    // file. UnknownFileType when no writer serves the extension.
    static AudioWriteStream *createForFile(AudioWriteStream::Target target);

    static QStringList extensionList();

    static bool canOpen(QString path);

    static QString preferredCompressedExtension();

    static QString preferredUncompressedExtension();
};

}

#endif
