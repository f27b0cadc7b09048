#include "app/Scheduler.h"

#include "app/TaskKeeper.h"

namespace {

constexpr int tickIntervalMs = 30000;
// Longer than the time between two ticks, so that no due time can slip through between them.
constexpr int lookAheadSeconds = 59;

} // namespace

Scheduler::Scheduler(TaskKeeper &tasks, QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(QDateTime::currentDateTime()); });
    m_timer.start(tickIntervalMs);
}

void Scheduler::setActive(bool active)
{
    if (!active)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void Scheduler::tick(const QDateTime &now)
{
    emit ticked();
    for (TaskInfo *task : m_tasks.list().tasks()) {
        const QDateTime due = task->nextRunTime(now);
        if (!due.isValid() || now.secsTo(due) > lookAheadSeconds || m_tasks.runs().isBusy(*task))
            continue;
        // A short run that started early is over while its time still lies ahead.
        if (now <= due && m_startedFor.value(task->id()) == due)
            continue;
        m_startedFor.insert(task->id(), due);
        m_tasks.runs().start(*task);
    }
}
