#include "app/TrayIcon.h"

#include "engine/task/TaskInfo.h"
#include "platform/Settings.h"

namespace {

constexpr int balloonMs = 10000;

} // namespace

TrayIcon::TrayIcon(QObject *parent)
    : QSystemTrayIcon(QIcon(":/resources/icon.png"), parent)
{
    m_menu.addAction(tr("&Open"), this, &TrayIcon::openRequested);
    m_menu.addAction(tr("&Quit"), this, &TrayIcon::quitRequested);
    setContextMenu(&m_menu);
    setToolTip(QCoreApplication::applicationName());

    connect(this, &QSystemTrayIcon::messageClicked, this, &TrayIcon::openRequested);
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason == Trigger || reason == DoubleClick)
            emit openRequested();
    });
    show();
}

void TrayIcon::announceState(const TaskInfo &task)
{
    const TaskInfo::State state = task.state();
    if (state == TaskInfo::ErrorState)
        showMessage(task.name(), tr("Task completed with errors."), Warning, balloonMs);
    else if (state == TaskInfo::WaitingState)
        showMessage(task.name(), tr("Waiting for your input."), Information, balloonMs);
    else if (state == TaskInfo::SuccessState)
        showMessage(task.name(), tr("Task completed successfully."), Information, balloonMs);
}

void TrayIcon::announceFirstClose()
{
    if (!Settings::firstClose.value())
        return;
    showMessage(Identity::product,
                tr("Pellimor is still running, to close right click on the tray "
                   "icon and select Quit."),
                Information, balloonMs);
    Settings::firstClose.setValue(false);
}
