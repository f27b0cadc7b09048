#pragma once

#include "connection/ConnectionInfo.h"
#include "engine/task/Schedule.h"

#include <QIcon>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

class ActionPicker;

/// One task: a named pair of locations, the options of its runs, its schedule and its run state.
///
/// Every setter emits itemChanged(), also when the value stays the same. The state, the last run
/// and the last error may be used from any thread; the rest must not change while the task runs.
class TaskInfo : public QObject
{
    Q_OBJECT

public:
    enum Type : int { BackupTask = 0, SyncTask = 1 };
    enum FastScanMode : int { FastScanNone = 0, FastScanTarget = 1, FastScanSource = 2 };
    enum State : int {
        NotRunState = 0,
        RunningState = 1,
        SuccessState = 2,
        ErrorState = 3,
        EditingState = 4,
        WaitingState = 5,
        RestoringState = 6,
    };
    enum ConflictMode : int {
        ConflictSkip = 0,
        ConflictNewest = 1,
        ConflictNewestModified = 2, ///< Newest, with deletions carried over.
        ConflictPrompt = 3,
        ConflictSource = 4,
        ConflictTarget = 5,
    };
    Q_ENUM(Type)
    Q_ENUM(FastScanMode)
    Q_ENUM(State)
    Q_ENUM(ConflictMode)

    /// An empty task, to read a record into.
    TaskInfo() = default;
    /// A new task with an id of its own. A side without versioning gets no limits.
    TaskInfo(const QString &name, const ConnectionInfo &source, const ConnectionInfo &target,
             Type type, bool sourceVersioning, bool targetVersioning, int sourceMaxVersions,
             int targetMaxVersions, int sourceMaxAgeDays, int targetMaxAgeDays,
             FastScanMode fastScan, const Schedule &schedule, ConflictMode conflictMode);
    /// A copy to edit: it has every field, the id too, and no signal connections.
    TaskInfo(const TaskInfo &other);

    QString id() const { return m_id; }
    QDateTime created() const { return m_created; }
    QString name() const { return m_name; }
    void setName(const QString &name) { change(m_name, name); }
    Type type() const { return m_options.type; }
    void setType(Type type) { change(m_options.type, type); }

    // The limits of a side are 0 for "no limit".
    const ConnectionInfo &sourceInfo() const { return m_source.info; }
    void setSourceInfo(const ConnectionInfo &info) { change(m_source.info, info); }
    bool hasSourceVersioning() const { return m_source.versioning; }
    void setSourceVersioning(bool on) { change(m_source.versioning, on); }
    int sourceMaxVersions() const { return m_source.maxVersions; }
    void setSourceMaxVersions(int count) { change(m_source.maxVersions, count); }
    int sourceMaxAgeDays() const { return m_source.maxAgeDays; }
    void setSourceMaxAgeDays(int days) { change(m_source.maxAgeDays, days); }

    const ConnectionInfo &targetInfo() const { return m_target.info; }
    void setTargetInfo(const ConnectionInfo &info) { change(m_target.info, info); }
    bool hasTargetVersioning() const { return m_target.versioning; }
    void setTargetVersioning(bool on) { change(m_target.versioning, on); }
    int targetMaxVersions() const { return m_target.maxVersions; }
    void setTargetMaxVersions(int count) { change(m_target.maxVersions, count); }
    int targetMaxAgeDays() const { return m_target.maxAgeDays; }
    void setTargetMaxAgeDays(int days) { change(m_target.maxAgeDays, days); }

    bool isFastScanSource() const { return m_options.fastScan == FastScanSource; }
    bool isFastScanTarget() const { return m_options.fastScan == FastScanTarget; }
    void setFastScan(FastScanMode mode) { change(m_options.fastScan, mode); }
    ConflictMode conflictMode() const { return m_options.conflictMode; }
    void setConflictMode(ConflictMode mode) { change(m_options.conflictMode, mode); }
    /// Whether a run shows its planned actions before it applies them.
    bool displayActions() const { return m_options.displayActions; }
    void setDisplayActions(bool on) { change(m_options.displayActions, on); }
    /// The tolerance, in seconds, when file dates are compared.
    int timePrecision() const { return m_options.timePrecision; }
    void setTimePrecision(int seconds) { change(m_options.timePrecision, seconds); }
    QThread::Priority priority() const { return m_options.priority; }
    void setPriority(QThread::Priority priority) { change(m_options.priority, priority); }
    QStringList filters() const { return m_options.filters; }
    void setFilters(const QStringList &filters) { change(m_options.filters, filters); }

    /// Edited in place, which emits nothing.
    Schedule &schedule() { return m_schedule; }
    const Schedule &schedule() const { return m_schedule; }
    bool isRealtime() const { return m_schedule.isRealtime(); }
    /// Invalid when nothing is scheduled. A missed run that is to be made up lies in the past.
    QDateTime nextRunTime(const QDateTime &now = QDateTime::currentDateTime()) const;

    State state() const { return outcome().state; }
    /// A final state also sets the last run, unless it only ends an edit. Emits both signals.
    void setState(State state);
    bool isIdle() const;
    /// When the last run ended; invalid while the task never ran.
    QDateTime lastRun() const { return outcome().lastRun; }
    void setLastRun(const QDateTime &time);
    QString lastError() const { return outcome().lastError; }
    void setLastError(const QString &text);

    /// How many steps of a side's history are kept.
    int sourceKeepVersions() const { return m_source.keepVersions(); }
    int targetKeepVersions() const { return m_target.keepVersions(); }
    /// The date before which a side's history is pruned.
    QDateTime sourceCutoff(const QDateTime &now = QDateTime::currentDateTime()) const;
    QDateTime targetCutoff(const QDateTime &now = QDateTime::currentDateTime()) const;

    /// A task that is set to skip conflicts asks the user until it has ended a run.
    ConflictMode effectiveConflictMode() const;
    /// Whether a run stops for the user's review.
    bool waitsForUser() const;
    /// The decision rule for a run of this task.
    [[nodiscard]] std::unique_ptr<ActionPicker> createActionPicker() const;

    [[nodiscard]] std::unique_ptr<IConnection> sourceConnection() const;
    [[nodiscard]] std::unique_ptr<IConnection> targetConnection() const;

    /// The log of the task's latest run.
    QString logFilePath() const;

    QString sourceDescription() const { return m_source.info.getDescription(); }
    QString targetDescription() const { return m_target.info.getDescription(); }
    QString scheduleDescription() const { return m_schedule.description(); }
    QString typeText() const;
    QString versioningText() const;
    QString stateText() const;
    QIcon stateIcon() const;

    /// The sides whose passwords a record holds in the clear.
    struct PasswordsInRecord
    {
        bool source = false;
        bool target = false;
    };
    /// The task's record in the task file. A task under edit is written in the state before the
    /// edit.
    void write(QDataStream &stream, PasswordsInRecord passwords) const;
    /// The record without passwords, which TaskList keeps.
    friend QDataStream &operator<<(QDataStream &stream, const TaskInfo &task);
    /// A task that was busy when it was written comes back in `ErrorState`.
    friend QDataStream &operator>>(QDataStream &stream, TaskInfo &task);

signals:
    void itemChanged(const QString &id);
    void stateChanged(const QString &id);

private:
    struct Location
    {
        ConnectionInfo info;
        bool versioning = false;
        int maxVersions = 0;
        int maxAgeDays = 0;

        int keepVersions() const;
        QDateTime cutoff(const QDateTime &now) const;
    };

    struct Options
    {
        Type type = BackupTask;
        FastScanMode fastScan = FastScanNone;
        ConflictMode conflictMode = ConflictSkip;
        bool displayActions = false;
        int timePrecision = 0;
        QThread::Priority priority = QThread::IdlePriority;
        QStringList filters;
    };

    /// What a run writes from its own thread.
    struct Outcome
    {
        State state = NotRunState;
        /// What an edit interrupted, which is what the task file keeps while it lasts.
        State beforeEdit = NotRunState;
        QDateTime lastRun;
        QString lastError;
    };

    template<typename T>
    void change(T &field, const T &value)
    {
        {
            const QMutexLocker lock(&m_mutex);
            field = value;
        }
        emit itemChanged(m_id);
    }

    Outcome outcome() const;

    QString m_id;
    QString m_name;
    QDateTime m_created;
    Location m_source;
    Location m_target;
    Options m_options;
    Schedule m_schedule;
    Outcome m_outcome;
    mutable QMutex m_mutex; ///< Guards m_outcome.
};
