#include "exception/ExceptionHandler.h"
#include "platform/Identity.h"
#include "platform/SingleInstance.h"
#include "server/MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    const QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Identity::apply("Pellimor Server");
    Brackwin::ExceptionHandler crashHandler;
    crashHandler.initExceptionHandler();

    SingleInstance instance;
    if (instance.isRunning())
        return instance.sendMessage("Update") ? 0 : 1;

    MainWindow window;
    return window.init(&instance) ? QApplication::exec() : 0;
}
