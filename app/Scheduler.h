#pragma once

#include <QDateTime>
#include <QHash>
#include <QTimer>

class TaskKeeper;

/// Looks at the tasks twice a minute, and starts one run for each time that a task comes due.
class Scheduler : public QObject
{
    Q_OBJECT

public:
    explicit Scheduler(TaskKeeper &tasks, QObject *parent = nullptr);

    /// It is active from its construction.
    void setActive(bool active);

    void tick(const QDateTime &now);

signals:
    void ticked();

private:
    TaskKeeper &m_tasks;
    QTimer m_timer{this};
    QHash<QString, QDateTime> m_startedFor; ///< By task id, the due time of the latest start.
};
