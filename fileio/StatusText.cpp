/*
 * Formats a status as its signed decimal value, then its bytes as Latin-1 characters, high byte
 * first.
 */
#include "StatusText.h"

namespace Vortel {

QString codeText(std::int32_t status)
{
    const std::uint32_t bits = std::uint32_t(status);
    QString letters;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char byte = (bits >> shift) & 0xff;
        // A zero byte ends the letters, so status 0 prints as "0 ()".
        if (byte == 0) break;
        letters += QChar::fromLatin1(char(byte));
    }
    return QString("%1 (%2)").arg(status).arg(letters);
}

}
