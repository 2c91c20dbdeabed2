#ifndef VORTEL_FILEIO_STATUSTEXT_H
#define VORTEL_FILEIO_STATUSTEXT_H

// A platform status as readers and writers print it: "%1 (%2)", the signed
// decimal value, then its four bytes as characters, most significant first,
// up to the first zero byte. Any thread.

#include <QString>

#include <cstdint>

namespace Vortel {

QString codeText(std::int32_t status);

}

#endif
