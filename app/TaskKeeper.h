#pragma once

#include "app/RunTable.h"
#include "engine/task/TaskList.h"

#include <map>
#include <memory>

/// Owns the task list with its runs and its edits, and keeps the task file up to date with them.
/// A task that is given to it to be removed or edited must not be busy.
class TaskKeeper : public QObject
{
    Q_OBJECT

public:
    /// Loads the task file.
    explicit TaskKeeper(QObject *parent = nullptr);
    /// Stops whatever still goes on, waits for it and saves.
    ~TaskKeeper() override;

    const TaskList &list() const { return m_list; }
    RunTable &runs() { return m_runs; }

    bool isAnyBusy() const;
    void startRealtimeTasks();
    /// Drops all edits and tells all runs to stop.
    void cancelAll();

    void add(std::unique_ptr<TaskInfo> task);
    void remove(TaskInfo &task);

    /// Puts the task into `EditingState`, with a copy that takes the changes.
    void beginEdit(TaskInfo &task);
    /// Null unless the task is under edit.
    TaskInfo *editCopy(const TaskInfo &task) const;
    /// Deletes the task; its copy takes its place.
    void applyEdit(const TaskInfo &task);
    void cancelEdit(TaskInfo &task);

    /// Emits saveFailed() when it returns false.
    bool save();

signals:
    void saveFailed();
    /// Passwords that the task file held in the clear stay there, as the credential store did not
    /// take them. Emitted once.
    void passwordsLeftInFile();

private:
    TaskList m_list;
    RunTable m_runs;
    std::map<QString, std::unique_ptr<TaskInfo>> m_editCopies;
    bool m_passwordsReported = false;
};
