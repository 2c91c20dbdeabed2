#ifndef VORTEL_FILEIO_READSTREAMFACTORY_H
#define VORTEL_FILEIO_READSTREAMFACTORY_H

// Creates readers by the lower-case extension of the file name (the part
// after its last dot). Stateless; called on the GUI thread.

#include <QString>
#include <QStringList>

namespace Vortel {

class AudioReadStream;

class ReadStreamFactory
{
public:
    // A new reader that the caller owns. UnknownFileType when no reader
    // serves the extension; the reader's own errors pass through.
    static AudioReadStream *createForFile(QString path);

    static QStringList extensionList();

    static bool canOpen(QString path);

    // The extension of a path as the factories use it: lower case, empty
    // when the file name has no dot.
    static QString extensionOf(QString path);
};

}

#endif
