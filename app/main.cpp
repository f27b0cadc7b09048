#include "app/Application.h"
#include "app/MainWindow.h"
#include "exception/ExceptionHandler.h"
#include "platform/Programs.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "update/Update.h"

int main(int argc, char **argv)
{
    Application application(argc, argv);
    const SingleInstance instance;
    if (instance.isRunning())
        return instance.sendMessage("Show") ? 0 : 1;

    Brackwin::ExceptionHandler exceptionHandler;
    exceptionHandler.initExceptionHandler();
    Update::getUpdater()->autoCheck();

    const bool startsInTray = Application::arguments().size() > 1;
    if (startsInTray && !Settings::closeToTray.value())
        return 0;

    MainWindow window;
    QObject::connect(&instance, &SingleInstance::messageReceived, &window, &MainWindow::open);
    QObject::connect(&window, &MainWindow::finished, &application, &Application::quit);
    QObject::connect(&application, &Application::commitDataRequest, &window,
                     &MainWindow::saveTasks);
    Programs::start(Programs::server);
    if (!startsInTray)
        window.show();
    return Application::exec();
}
