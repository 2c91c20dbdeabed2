#pragma once

// The one application object of the application benchmarks, on Qt's
// offscreen platform unless another one is set, made on first use after the
// program's own process start-up, with resources named by bare file name and
// the update check off.

#include "app/Application.h"

#include <QApplication>

namespace Bench {

inline QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_app";
    static char *argv[] = { name, nullptr };
    static QApplication *app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("MALLEO_VERSION_CHECK_SERVER", "");
        TAVO::Application::initialiseProcess();
        auto *created = new QApplication(argc, argv);
        TAVO::Application::addResourceSearchPaths();
        return created;
    }();
    return *app;
}

}
