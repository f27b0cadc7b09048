#include "exception/ExceptionHandler.h"
#include "platform/Identity.h"
#include "platform/SingleInstance.h"
#include "server/MainWindow.h"

#include <QApplication>

#include <string_view>

int main(int argc, char **argv)
{
    // Before QApplication takes out the arguments that are Qt's own, which would move "user" first.
    const bool forUser = argc > 1 && std::string_view(argv[1]) == "user";
    const QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Identity::apply("Pellimor Server");
    Brackwin::ExceptionHandler crashHandler;
    crashHandler.initExceptionHandler();

    SingleInstance instance;
    if (instance.isRunning())
        return instance.sendMessage("Update") ? 0 : 1;

    MainWindow window(forUser ? MainWindow::Launch::ForUser : MainWindow::Launch::Normal);
    return window.init(&instance) ? QApplication::exec() : 0;
}
