#include "app/Application.h"

#include "platform/Identity.h"

#include <QIcon>
#include <QPalette>

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    Identity::apply();
    setDesktopFileName("pellimor");
    setWindowIcon(QIcon(":/resources/icon.png"));
    // The pages have a light picture behind them, on which a dark theme's text could not be read.
    if (palette().color(QPalette::Window).lightnessF() < 0.5)
        setPalette(QPalette(QColor(0xef, 0xef, 0xef)));
    setQuitOnLastWindowClosed(false);
    connect(&m_terminationSignals, &TerminationSignals::received, this, [] { exit(0); });
}

bool Application::event(QEvent *event)
{
    if (event->type() != QEvent::Quit)
        return QApplication::event(event);
    // Qt would first ask each window to close, and give up when ours only hides in the tray.
    exit(0);
    return true;
}
