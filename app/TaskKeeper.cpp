#include "app/TaskKeeper.h"

#include <algorithm>

TaskKeeper::TaskKeeper(QObject *parent)
    : QObject(parent)
{
    // Without a readable file there are no tasks yet; the list sees that such a file is kept.
    static_cast<void>(m_list.load());
    connect(&m_runs, &RunTable::runEnded, this, &TaskKeeper::save);
}

TaskKeeper::~TaskKeeper()
{
    cancelAll();
    for (TaskInfo *task : m_list.tasks())
        m_runs.release(*task);
    if (!m_list.save())
        qWarning("The tasks could not be saved to %s.", qPrintable(TaskList::tasksFilePath()));
}

bool TaskKeeper::isAnyBusy() const
{
    return std::ranges::any_of(m_list.tasks(),
                               [this](const TaskInfo *task) { return m_runs.isBusy(*task); });
}

void TaskKeeper::startRealtimeTasks()
{
    for (TaskInfo *task : m_list.tasks()) {
        if (task->isRealtime() && !m_runs.isBusy(*task))
            m_runs.start(*task);
    }
}

void TaskKeeper::cancelAll()
{
    for (TaskInfo *task : m_list.tasks()) {
        cancelEdit(*task);
        if (m_runs.isBusy(*task))
            m_runs.cancel(*task);
        else
            m_runs.release(*task);
    }
}

void TaskKeeper::add(std::unique_ptr<TaskInfo> task)
{
    m_list.append(std::move(task));
    save();
}

void TaskKeeper::remove(TaskInfo &task)
{
    m_runs.release(task);
    m_list.remove(&task);
    save();
}

void TaskKeeper::beginEdit(TaskInfo &task)
{
    m_runs.release(task);
    m_editCopies[task.id()] = std::make_unique<TaskInfo>(task);
    task.setState(TaskInfo::EditingState);
}

TaskInfo *TaskKeeper::editCopy(const TaskInfo &task) const
{
    const auto copy = m_editCopies.find(task.id());
    return copy == m_editCopies.end() ? nullptr : copy->second.get();
}

void TaskKeeper::applyEdit(const TaskInfo &task)
{
    if (auto copy = m_editCopies.extract(task.id())) {
        m_list.replace(&task, std::move(copy.mapped()));
        save();
    }
}

void TaskKeeper::cancelEdit(TaskInfo &task)
{
    if (const auto copy = m_editCopies.extract(task.id()))
        task.setState(copy.mapped()->state());
}

bool TaskKeeper::save()
{
    const bool saved = m_list.save();
    if (!saved)
        emit saveFailed();
    // Each later save would only say it again: the store fails for as long as it is locked.
    if (m_list.keepsPasswordsInFile() && !std::exchange(m_passwordsReported, true))
        emit passwordsLeftInFile();
    return saved;
}
