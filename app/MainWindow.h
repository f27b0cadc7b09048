#pragma once

#include "app/Scheduler.h"
#include "app/TaskKeeper.h"
#include "app/TrayIcon.h"
#include "models/TaskListModel.h"
#include "setup/SharedFolders.h"

#include <QMainWindow>
#include <QMessageBox>

#include <memory>

namespace Ui {
class MainWindow;
}

/// The program's one window: the list of tasks beside a page for the selected one. It chooses the
/// page, checks the user's commands and passes them on, and decides what closing it means.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// Loads the tasks, starts the real-time ones and the schedule, and shows the tray icon.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Brings the window back from the tray or the task bar, in front of the others.
    void open();
    /// Closes the window for good, if the user lets the running tasks be stopped.
    void exit();
    /// For when the program may be ended without a close.
    void saveTasks();

signals:
    /// The window has closed, and not into the tray: the program is to end.
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum Page {
        WelcomePage,
        TaskInfoPage,
        RunningPage,
        PromptPage,
        EditPage,
        SelectHistoryPage,
        SelectTargetPage,
        SettingsPage,
    };

    void reportDamagedTaskFile();
    void connectTasks();
    void connectScreens();

    TaskInfo *selectedTask() const;
    Page currentPage();
    static Page pageOfStage(const TaskProcessor &processor);
    void updateScreen();
    void fillPage(Page page);
    void showSettings(bool show);

    TaskInfo *selectedIdleTask();
    /// All tasks but `task`, for the screens that check a new folder against them.
    OtherTasks otherTasks(const TaskInfo *task) const;
    void addTask();
    void startTask();
    void restoreTask();
    void editTask();
    void removeTask();
    void endEdit(bool apply);

    void taskListChanged(const QString &id);
    void taskProcessorChanged(const QString &id);
    void taskStateChanged(const QString &id);
    void refreshRunTimes();
    void selectWaitingTask();

    bool closesToTray() const;
    bool confirmClose();
    void closeIfDone();

    std::unique_ptr<Ui::MainWindow> m_ui;
    TaskKeeper m_tasks{this};
    TaskListModel m_taskListModel{m_tasks.list()};
    Scheduler m_scheduler{m_tasks, this};
    TrayIcon m_trayIcon{this};
    QMessageBox m_saveWarning;
    QMessageBox m_passwordWarning;
    Qt::WindowStates m_lastWindowState;
    QString m_lastWaitingId; ///< The task that began to wait for the user last.
    bool m_quitting = false;
    bool m_showingSettings = false;
};
