#pragma once

// The one QApplication of a test program, for tests of widgets and of code
// that needs Qt's event loop. Made on first use on the calling thread (the
// test thread), on the offscreen platform unless QT_QPA_PLATFORM names
// another, and kept, reachable, to the end of the process.
// Header only: the widget and app test programs link Qt Widgets, the shared
// test library does not.

#include <QApplication>

namespace TestSupport {

// Defined beside the leak-check suppressions for Qt's font library; calling
// it links them into the test program.
void useQtLeakSuppressions();

inline QApplication &qtTestApplication()
{
    useQtLeakSuppressions();
    static int argc = 1;
    static char name[] = "malleo-tests";
    static char *argv[] = { name, nullptr };
    // ctest sets the offscreen platform; so does a run by hand without one.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

}
