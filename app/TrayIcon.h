#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

class TaskInfo;

/// The program's icon in the system tray, with its menu and its balloons.
class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT

public:
    explicit TrayIcon(QObject *parent = nullptr);

    /// Tells that the task has ended a run or waits for the user; other states are no news.
    void announceState(const TaskInfo &task);
    /// Tells how to quit, the first time ever that the window is closed to the tray.
    void announceFirstClose();

signals:
    void openRequested();
    void quitRequested();

private:
    QMenu m_menu;
};
