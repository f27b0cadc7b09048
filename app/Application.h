#pragma once

#include "platform/TerminationSignals.h"

#include <QApplication>

/// The application object of a program that lives on in the tray. No closing window ends it, and
/// no window can keep it from ending when the desktop, the system or an update asks it to.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);

protected:
    bool event(QEvent *event) override;

private:
    TerminationSignals m_terminationSignals;
};
