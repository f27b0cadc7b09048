#include "tests/app/WindowDriver.h"

#include <QTabWidget>

std::unique_ptr<TaskInfo> backupTask(const QString &name, const QString &source,
                                     const QString &target)
{
    return std::make_unique<TaskInfo>(name, ConnectionInfo(ConnectionInfo::LocalConnection, source),
                                      ConnectionInfo(ConnectionInfo::LocalConnection, target),
                                      TaskInfo::BackupTask, false, true, 0, 0, 0, 0,
                                      TaskInfo::FastScanNone, Schedule(), TaskInfo::ConflictSource);
}

void storeTask(std::unique_ptr<TaskInfo> task)
{
    const auto list = storedTasks();
    list->append(std::move(task));
    QVERIFY(list->save());
}

std::unique_ptr<TaskList> storedTasks()
{
    auto list = std::make_unique<TaskList>();
    static_cast<void>(list->load());
    return list;
}

QWidget &WindowDriver::page() const
{
    return *child<QTabWidget>(window, "tabWidgetTaskInfo").currentWidget();
}

bool WindowDriver::showsStatus(const QString &status) const
{
    return isOn("tabTaskInfo") && text("labelStatus") == status;
}

void WindowDriver::click(const QString &name) const
{
    // A user's click waits its turn behind the pending layouts and the news from the runs.
    QCoreApplication::processEvents();
    ::click(page(), name);
}

void WindowDriver::pickInTray(const QString &entry) const
{
    for (QAction *action : window.findChild<QSystemTrayIcon *>()->contextMenu()->actions()) {
        if (action->text() == entry)
            return action->trigger();
    }
    QFAIL("The tray menu has no such entry.");
}
