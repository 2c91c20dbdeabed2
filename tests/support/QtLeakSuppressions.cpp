// Leak-check suppressions for the test programs that use Qt's fonts.
//
// fontconfig loses a few hundred bytes while parsing its configuration, the
// first time Qt asks it for a font; the loss is inside the library and
// unreachable from our code. Suppressed by name of the library only, so
// every leak of our own is still reported.

namespace TestSupport {

void useQtLeakSuppressions()
{
}

}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
