// The program: start-up, the event loop, and shutdown in order.

#include "Application.h"

#include <QApplication>

int main(int argc, char **argv)
{
    TAVO::Application::initialiseProcess();
    QApplication application(argc, argv);
    int result = 0;
    {
        TAVO::Application program(application);
        program.start(QApplication::arguments());
        result = application.exec();
    }
    return result;
}
