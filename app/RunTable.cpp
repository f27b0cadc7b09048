#include "app/RunTable.h"

#include "engine/run/RealtimeProcessor.h"
#include "engine/run/RestoreProcessor.h"
#include "engine/task/TaskInfo.h"

RunTable::RunTable() = default;
RunTable::~RunTable() = default;

TaskProcessor *RunTable::processor(const TaskInfo &task) const
{
    const auto run = m_runs.find(task.id());
    return run == m_runs.end() ? nullptr : run->second.processor.get();
}

bool RunTable::isStarting(const TaskInfo &task) const
{
    const auto run = m_runs.find(task.id());
    return run != m_runs.end() && run->second.isStarting;
}

bool RunTable::isBusy(const TaskInfo &task) const
{
    return !task.isIdle() || isStarting(task);
}

void RunTable::start(TaskInfo &task)
{
    if (task.isRealtime())
        launch(task, std::make_unique<RealtimeProcessor>(&task));
    else
        launch(task, std::make_unique<TaskProcessor>(&task));
}

void RunTable::restore(TaskInfo &task)
{
    launch(task, std::make_unique<RestoreProcessor>(&task));
}

void RunTable::launch(TaskInfo &task, std::unique_ptr<TaskProcessor> processor)
{
    release(task);
    Run &run = m_runs[task.id()];
    run.processor = std::move(processor);

    TaskProcessor *worker = run.processor.get();
    connect(&task, &TaskInfo::stateChanged, worker, [&run] { run.isStarting = false; });
    connect(worker, &TaskProcessor::itemChanged, this, &RunTable::runChanged);
    connect(worker, &QThread::finished, this, &RunTable::runEnded);
    worker->start();
}

void RunTable::release(TaskInfo &task)
{
    const bool hasFailed = task.state() == TaskInfo::ErrorState;
    const QDateTime lastRun = task.lastRun();
    m_runs.erase(task.id());

    // A real-time run that is stopped reports success, which must not hide its failed cycle.
    if (hasFailed && task.state() == TaskInfo::SuccessState) {
        task.setState(TaskInfo::ErrorState);
        task.setLastRun(lastRun);
    }
}

void RunTable::cancel(const TaskInfo &task)
{
    if (TaskProcessor *worker = processor(task))
        worker->cancelAndQuit();
}
