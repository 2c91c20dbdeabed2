#pragma once

// The locale codec the program runs with where the system's is UTF-8: UTF-8
// in which a byte that is not part of valid UTF-8 travels as a lone low
// surrogate (U+DC80 to U+DCFF) and goes back to that byte, so that every
// file name the system hands out (dialogs, folders, the command line, drops)
// survives QFile::decodeName and QFile::encodeName exactly. Qt's own UTF-8
// codec turns such a byte into U+FFFD, after which the file cannot be found.
// Installed once at start-up on the GUI thread; Qt owns and frees codecs.

#include <QTextCodec>

class QUrl;

namespace TAVO {

class FileNameCodec : public QTextCodec
{
public:
    // Makes it the codec for the locale when that is UTF-8; otherwise (a
    // single-byte locale keeps every byte anyway) changes nothing.
    static void install();

    // A name as the window shows it: control characters and bytes that are
    // not UTF-8 written as visible escapes ("\n", "\t", "\r", "\xHH"), so a
    // name is never cut at a line break or shown with invisible parts.
    static QString visible(const QString &name);

    // The local path of a "file:" URL, its escaped bytes decoded as a file
    // name and not as UTF-8 text.
    static QString localFile(const QUrl &url);

    QByteArray name() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override;
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override;
};

}
