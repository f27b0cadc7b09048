#pragma once

#include "engine/task/TaskInfo.h"
#include "setup/SharedFolders.h"

#include <QStringListModel>
#include <QWidget>

#include <memory>

class QDialog;
struct OptionControls;

namespace Ui {
class EditScreen;
}

/// The page on which the user changes a task. Each change goes into the task's edit copy at once;
/// the receiver of the two signals keeps or drops the copy.
class EditScreen : public QWidget
{
    Q_OBJECT

public:
    explicit EditScreen(QWidget *parent = nullptr);
    ~EditScreen() override;

    /// Shows the copy, which is borrowed until either signal, the next call or its own end.
    /// Of `task` only the name is read.
    void setTask(const TaskInfo *task, TaskInfo *editCopy);
    /// The other tasks, which a new folder for the task is checked against.
    void setOtherTasks(OtherTasks tasks) { m_otherTasks = std::move(tasks); }

signals:
    void editCancelled();
    void editDone();

protected:
    void changeEvent(QEvent *event) override;

private:
    template<typename Sender, typename Signal, typename Edit>
    void onEdit(const Sender *sender, Signal signal, Edit edit);
    void setUpOverview();
    void setUpOptions();
    void setUpAdvanced();
    void releaseTask();

    void showLocations(const TaskInfo &task);
    void showPriority(QThread::Priority priority);
    void showTaskType(const TaskInfo &task);

    int ask(QDialog &dialog);
    void applyTaskType();
    void saveVersioning();
    void changeLocation(bool isSource);
    void addFilter();
    void removeFilters();
    void setFilters(const QStringList &filters);

    std::unique_ptr<Ui::EditScreen> m_ui;
    std::unique_ptr<OptionControls> m_options;
    OtherTasks m_otherTasks;
    QStringListModel m_filterModel;
    TaskInfo *m_editCopy = nullptr; ///< Null while the widgets are filled, so nothing is written.
};
