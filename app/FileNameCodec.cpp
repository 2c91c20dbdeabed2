/*
 * Converts between file-name bytes and QString as a UTF-8 locale codec that never loses a byte.
 * Decoding walks the input with sequenceLength: each valid UTF-8 sequence becomes its code point
 * (a surrogate pair above U+FFFF), and each byte of an invalid sequence becomes U+DC00 plus that
 * byte. Encoding turns U+DC80–U+DCFF back into that single byte and everything else into UTF-8.
 * ConverterState carries a split multi-byte sequence, or a trailing high surrogate, from one piece
 * to the next. install swaps the codec in, and visible and localFile use the same escapes for
 * display and for URLs.
 */
#include "FileNameCodec.h"

#include <QFile>
#include <QUrl>

namespace TAVO {

namespace {

// Not an IANA number: nothing may take this codec for Qt's own UTF-8.
const int fileNameCodecMib = -106;
// The MIB install checks for, so this codec only ever replaces a UTF-8 locale codec.
const int utf8Mib = 106;

// Byte b decodes to U+DC00 + b. Only bytes 0x80–0xFF are ever escaped, because bytes below 0x80
// are always valid ASCII, so escapes lie in U+DC80–U+DCFF.
const char16_t escapeBase = 0xDC00;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at in[0], 0 when it is
// not valid, or -1 when the bytes end while it could still become valid.
// Overlong forms and encoded surrogates are invalid: an encoded surrogate
// would read back as an escape.
int sequenceLength(const unsigned char *in, int available)
{
    const unsigned char b = in[0];
    if (b < 0x80) return 1;
    int length = 0;
    // low and high bound the second byte only, and lead bytes E0, ED, F0 and F4 narrow them. E0 80
    // 80 is overlong (second byte below A0) and ED A0 80 is an encoded surrogate (above 9F); both
    // give 0.
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        // A four-byte lead with three bytes left returns -1 here, so at most three bytes are ever
        // held over.
        if (i >= available) return -1;
        const unsigned char c = in[i];
        if (i == 1 ? (c < low || c > high) : !isContinuation(c)) return 0;
    }
    return length;
}

void appendUtf8(QByteArray &out, uint code)
{
    if (code < 0x80) {
        out.append(char(code));
    } else if (code < 0x800) {
        out.append(char(0xC0 | (code >> 6)));
        out.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(char(0xE0 | (code >> 12)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    } else {
        out.append(char(0xF0 | (code >> 18)));
        out.append(char(0x80 | ((code >> 12) & 0x3F)));
        out.append(char(0x80 | ((code >> 6) & 0x3F)));
        out.append(char(0x80 | (code & 0x3F)));
    }
}

}

void FileNameCodec::install()
{
    QTextCodec *current = QTextCodec::codecForLocale();
    // Changes nothing when there is no locale codec, when this codec is already installed, or when
    // the locale is not UTF-8.
    if (!current || dynamic_cast<FileNameCodec *>(current) || current->mibEnum() != utf8Mib) return;
    // Qt keeps every codec made and deletes them at exit.
    QTextCodec::setCodecForLocale(new FileNameCodec);
}

QString FileNameCodec::visible(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else if (u >= escapeBase + 0x80 && u <= escapeBase + 0xFF) {
            out += QStringLiteral("\\x%1").arg(uint(u - escapeBase), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString FileNameCodec::localFile(const QUrl &url)
{
    if (!url.isLocalFile()) return QString();
    // A URL with a host is left to Qt's own conversion.
    if (!url.host().isEmpty()) return url.toLocalFile();
    return QFile::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QByteArray FileNameCodec::name() const
{
    return QByteArrayLiteral("UTF-8 with escaped bytes");
}

int FileNameCodec::mibEnum() const
{
    return fileNameCodecMib;
}

QString FileNameCodec::convertToUnicode(const char *in, int length, ConverterState *state) const
{
    // Bytes of a sequence that the previous piece cut off come first.
    QByteArray bytes;
    if (state && state->remainingChars > 0) {
        // state_data holds at most three bytes, the most that a cut-off sequence can leave.
        for (int i = 0; i < state->remainingChars && i < 3; ++i) bytes.append(char(state->state_data[i]));
        state->remainingChars = 0;
    }
    bytes.append(in, length);

    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int size = bytes.size();
    QString out;
    out.reserve(size);
    int i = 0;
    while (i < size) {
        const int n = sequenceLength(data + i, size - i);
        // Without a state, a sequence cut off at the end falls through and is escaped byte by
        // byte.
        if (n < 0 && state) {
            // Wait for the rest of the sequence in the next piece.
            state->remainingChars = size - i;
            for (int k = 0; k < size - i; ++k) state->state_data[k] = data[i + k];
            break;
        }
        if (n <= 0) {
            out += QChar(char16_t(escapeBase + data[i]));
            ++i;
            continue;
        }
        uint code = 0;
        if (n == 1) code = data[i];
        if (n == 2) code = (uint(data[i] & 0x1F) << 6) | (data[i + 1] & 0x3F);
        if (n == 3) code = (uint(data[i] & 0x0F) << 12) | (uint(data[i + 1] & 0x3F) << 6) | (data[i + 2] & 0x3F);
        if (n == 4) {
            code = (uint(data[i] & 0x07) << 18) | (uint(data[i + 1] & 0x3F) << 12) |
                   (uint(data[i + 2] & 0x3F) << 6) | (data[i + 3] & 0x3F);
        }
        // Code points above U+FFFF need a surrogate pair in UTF-16.
        if (code >= 0x10000) {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        } else {
            out += QChar(char16_t(code));
        }
        i += n;
    }
    return out;
}

QByteArray FileNameCodec::convertFromUnicode(const QChar *in, int length, ConverterState *state) const
{
    QByteArray out;
    out.reserve(length * 3);
    int i = 0;
    char16_t pendingHigh = 0;
    // A high surrogate left at the end of the previous piece is handled first and paired with this
    // piece's first unit.
    if (state && state->remainingChars > 0) {
        pendingHigh = char16_t(state->state_data[0]);
        state->remainingChars = 0;
    }
    while (i < length || pendingHigh) {
        char16_t u;
        if (pendingHigh) {
            u = pendingHigh;
            pendingHigh = 0;
        } else {
            u = in[i++].unicode();
        }
        if (QChar::isHighSurrogate(u)) {
            if (i < length && QChar::isLowSurrogate(in[i].unicode())) {
                appendUtf8(out, QChar::surrogateToUcs4(u, in[i].unicode()));
                ++i;
            } else if (i >= length && state) {
                state->remainingChars = 1;
                state->state_data[0] = u;
                break;
            } else {
                out.append('?');
                if (state) ++state->invalidChars;
            }
        } else if (u >= escapeBase + 0x80 && u <= escapeBase + 0xFF) {
            out.append(char(u - escapeBase));
        } else if (QChar::isLowSurrogate(u)) {
            out.append('?');
            if (state) ++state->invalidChars;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}
