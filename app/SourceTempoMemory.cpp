/*
 * Remembers a source tempo per file in the application settings, under one group and keyed by the
 * hex SHA-1 of the file name in its local 8-bit encoding; reading falls back to a default when
 * nothing usable is stored.
 */
#include "app/SourceTempoMemory.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QVariant>

#include <cmath>

namespace TAVO {

namespace {

const char *const settingsGroup = "Last Source Tempo";
const float fallbackTempo = 120.f;

} // namespace

QString SourceTempoMemory::keyFor(const QString &fileName)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(fileName.toLocal8Bit(), QCryptographicHash::Sha1).toHex());
}

double SourceTempoMemory::lastSourceTempo(const QString &fileName, float defaultTempo)
{
    // A zero default counts as none given, so 120 is used instead.
    if (defaultTempo == 0.f) defaultTempo = fallbackTempo;
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(settingsGroup));
    // A missing key yields the default itself, which then converts back unchanged.
    const QVariant stored = settings.value(keyFor(fileName), double(defaultTempo));
    settings.endGroup();
    bool ok = false;
    const double tempo = stored.toDouble(&ok);
    // "nan" and "inf" convert, but no tempo box can show them.
    if (!ok || !std::isfinite(tempo)) return defaultTempo;
    return tempo;
}

void SourceTempoMemory::setLastSourceTempo(const QString &fileName, float tempo)
{
    QSettings settings;
    settings.beginGroup(QString::fromLatin1(settingsGroup));
    settings.setValue(keyFor(fileName), double(tempo));
    settings.endGroup();
}

} // namespace TAVO
