#pragma once

// The one QApplication of a test program, for tests of widgets and of code
// that needs Qt's event loop. Made on first use on the calling thread (the
// test thread) and kept, reachable, to the end of the process.
// Header only: the widget and app test programs link Qt Widgets, the shared
// test library does not.

#include <QApplication>

namespace TestSupport {

inline QApplication &qtTestApplication()
{
    static int argc = 1;
    static char name[] = "malleo-tests";
    static char *argv[] = { name, nullptr };
    static QApplication *application = new QApplication(argc, argv);
    return *application;
}

}
