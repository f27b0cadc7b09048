#pragma once

#include "app/MainWindow.h"
#include "tests/support/Widgets.h"

#include <QSignalSpy>

// Runs may have the lowest priority, on a machine that is busy with other tests.
#define AWAIT(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 120000)

/// A Backup task between two local folders, with versioning, that runs without asking.
std::unique_ptr<TaskInfo> backupTask(const QString &name, const QString &source,
                                     const QString &target);
/// Adds the task to the task file.
void storeTask(std::unique_ptr<TaskInfo> task);
/// What the task file holds now.
std::unique_ptr<TaskList> storedTasks();

/// A main window on the stored tasks, and a user in front of it.
class WindowDriver : public DialogUser
{
public:
    WindowDriver() { window.show(); }
    /// Fails the test if there was a message box that it has not asked about.
    ~WindowDriver() override { QCOMPARE(takeMessages(), ""); }

    /// The page that shows.
    QWidget &page() const;
    bool isOn(const QString &pageName) const { return page().objectName() == pageName; }
    /// Whether the page shows an idle task with that status.
    bool showsStatus(const QString &status) const;
    QString text(const QString &name) const { return textOf(page(), name); }
    QStringList taskNames() const { return rowsOf(window, "listViewTasks"); }

    /// Clicks a button of the page.
    void click(const QString &name) const;
    void select(int row) const { clickRow(window, "listViewTasks", row); }
    /// Picks an entry of the tray icon's menu.
    void pickInTray(const QString &entry) const;

    TaskKeeper &keeper() const { return *window.findChild<TaskKeeper *>(); }
    TaskInfo &task(int row = 0) const { return *keeper().list().at(row); }

    MainWindow window;
    QSignalSpy finished{&window, &MainWindow::finished};
};
