#pragma once

#include <QObject>

#include <map>
#include <memory>

class TaskInfo;
class TaskProcessor;

/// Owns the latest processor of each task that has been run.
class RunTable : public QObject
{
    Q_OBJECT

public:
    RunTable();
    ~RunTable() override;

    /// Null when the task has not been run.
    TaskProcessor *processor(const TaskInfo &task) const;

    /// True from the start of a run until the news of its first state has reached this thread.
    bool isStarting(const TaskInfo &task) const;
    /// The task is not idle, or only seems so because it is starting.
    bool isBusy(const TaskInfo &task) const;

    /// Starts a plain or a real-time run, as the schedule says, of a task that is not busy.
    void start(TaskInfo &task);
    void restore(TaskInfo &task);

    /// Stops the task's processor, waits for it and frees it, so that the task may be changed.
    /// Also an idle task may have one at work: a real-time run watches on after a failed cycle.
    void release(TaskInfo &task);
    /// Tells the task's run to stop, also in a wait, and returns at once.
    void cancel(const TaskInfo &task);

signals:
    /// A run has new progress, a new status or a new stage.
    void runChanged(const QString &taskId);
    void runEnded();

private:
    struct Run
    {
        std::unique_ptr<TaskProcessor> processor; ///< Its end stops its thread and waits for it.
        bool isStarting = true;
    };

    void launch(TaskInfo &task, std::unique_ptr<TaskProcessor> processor);

    std::map<QString, Run> m_runs;
};
