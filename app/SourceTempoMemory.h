#pragma once

// The source tempo the user last chose for each file, kept in the settings
// across runs (group "Last Source Tempo", one key per file name). GUI thread.

#include <QString>

namespace TAVO {

class SourceTempoMemory
{
public:
    // The settings key of a file: the lower-case hexadecimal SHA-1 of its
    // name in the local 8-bit encoding. The name is the path the file was
    // opened by, so one file reached by two paths has two keys.
    static QString keyFor(const QString &fileName);

    // The tempo stored for the file, or defaultTempo (120 when that is 0)
    // when none is stored or the stored value is not a finite number.
    static double lastSourceTempo(const QString &fileName, float defaultTempo);
    static void setLastSourceTempo(const QString &fileName, float tempo);
};

} // namespace TAVO
