#include "engine/task/TaskInfo.h"

#include "connection/IConnection.h"
#include "engine/actions/MirrorPicker.h"
#include "engine/actions/SyncPicker.h"
#include "engine/task/ReadList.h"
#include "platform/Folders.h"

#include <QUuid>

namespace {

constexpr int defaultTimePrecision = 15;
constexpr int unlimitedVersions = 999999;
constexpr int unlimitedYears = 100;
// A run may start up to a minute early, and so end before the time that it stands for.
constexpr int earlyStartSeconds = 60;

bool isBusy(TaskInfo::State state)
{
    return state == TaskInfo::RunningState || state == TaskInfo::EditingState
           || state == TaskInfo::WaitingState || state == TaskInfo::RestoringState;
}

void writeLocation(QDataStream &stream, const ConnectionInfo &info, bool withPassword)
{
    // A null string has another encoding than an empty one.
    QString password = "";
    if (withPassword && !info.getPassword().isEmpty())
        password = info.getPassword();
    stream << info.getHost() << password << info.getPort() << info.getRoot() << info.getUser()
           << info.getType();
}

ConnectionInfo readLocation(QDataStream &stream)
{
    QString host, password, root, user;
    unsigned int port = 0;
    auto type = ConnectionInfo::LocalConnection;
    stream >> host >> password >> port >> root >> user >> type;
    return {type, host, root, port, user, password};
}

QThread::Priority readPriority(QDataStream &stream)
{
    qint32 value = 0;
    stream >> value;
    const bool isKnown = value >= QThread::IdlePriority && value <= QThread::TimeCriticalPriority;
    return isKnown ? QThread::Priority(value) : QThread::NormalPriority;
}

} // namespace

TaskInfo::TaskInfo(const QString &name, const ConnectionInfo &source, const ConnectionInfo &target,
                   Type type, bool sourceVersioning, bool targetVersioning, int sourceMaxVersions,
                   int targetMaxVersions, int sourceMaxAgeDays, int targetMaxAgeDays,
                   FastScanMode fastScan, const Schedule &schedule, ConflictMode conflictMode)
    : m_id(QUuid::createUuid().toString())
    , m_name(name)
    , m_created(QDateTime::currentDateTime())
    , m_source(sourceVersioning ? Location{source, true, sourceMaxVersions, sourceMaxAgeDays}
                                : Location{source})
    , m_target(targetVersioning ? Location{target, true, targetMaxVersions, targetMaxAgeDays}
                                : Location{target})
    , m_options{.type = type,
                .fastScan = fastScan,
                .conflictMode = conflictMode,
                .displayActions = conflictMode == ConflictPrompt,
                .timePrecision = defaultTimePrecision,
                .priority = schedule.isRealtime() ? QThread::IdlePriority : QThread::NormalPriority,
                .filters = {}}
    , m_schedule(schedule)
{}

TaskInfo::TaskInfo(const TaskInfo &other)
    : QObject()
    , m_id(other.m_id)
    , m_name(other.m_name)
    , m_created(other.m_created)
    , m_source(other.m_source)
    , m_target(other.m_target)
    , m_options(other.m_options)
    , m_schedule(other.m_schedule)
    , m_outcome(other.outcome())
{}

QDateTime TaskInfo::nextRunTime(const QDateTime &now) const
{
    const QDateTime last = lastRun();
    const bool catchesUp = m_schedule.runMissed() && last.isValid();
    return m_schedule.nextRun(catchesUp ? last.addSecs(earlyStartSeconds) : now);
}

TaskInfo::Outcome TaskInfo::outcome() const
{
    const QMutexLocker lock(&m_mutex);
    return m_outcome;
}

void TaskInfo::setState(State state)
{
    {
        const QMutexLocker lock(&m_mutex);
        if ((state == SuccessState || state == ErrorState) && m_outcome.state != EditingState)
            m_outcome.lastRun = QDateTime::currentDateTime();
        if (state == EditingState && m_outcome.state != EditingState)
            m_outcome.beforeEdit = m_outcome.state;
        m_outcome.state = state;
    }
    emit itemChanged(m_id);
    emit stateChanged(m_id);
}

bool TaskInfo::isIdle() const
{
    return !isBusy(state());
}

void TaskInfo::setLastRun(const QDateTime &time)
{
    change(m_outcome.lastRun, time);
}

void TaskInfo::setLastError(const QString &text)
{
    change(m_outcome.lastError, text);
}

int TaskInfo::Location::keepVersions() const
{
    if (!versioning)
        return 1;
    return maxVersions != 0 ? maxVersions : unlimitedVersions;
}

QDateTime TaskInfo::Location::cutoff(const QDateTime &now) const
{
    if (!versioning)
        return now.addYears(1);
    return maxAgeDays != 0 ? now.addDays(-qint64(maxAgeDays)) : now.addYears(-unlimitedYears);
}

QDateTime TaskInfo::sourceCutoff(const QDateTime &now) const
{
    return m_source.cutoff(now);
}

QDateTime TaskInfo::targetCutoff(const QDateTime &now) const
{
    return m_target.cutoff(now);
}

TaskInfo::ConflictMode TaskInfo::effectiveConflictMode() const
{
    return conflictMode() == ConflictSkip && !lastRun().isValid() ? ConflictPrompt : conflictMode();
}

bool TaskInfo::waitsForUser() const
{
    return displayActions() || effectiveConflictMode() == ConflictPrompt;
}

std::unique_ptr<ActionPicker> TaskInfo::createActionPicker() const
{
    const ConflictResolver resolver(effectiveConflictMode());
    if (type() == BackupTask)
        return std::make_unique<MirrorPicker>(resolver, timePrecision());
    return std::make_unique<SyncPicker>(resolver, timePrecision());
}

std::unique_ptr<IConnection> TaskInfo::sourceConnection() const
{
    return m_source.info.getConnection();
}

std::unique_ptr<IConnection> TaskInfo::targetConnection() const
{
    return m_target.info.getConnection();
}

QString TaskInfo::logFilePath() const
{
    return Folders::data() + '/' + m_id + ".log";
}

QString TaskInfo::typeText() const
{
    return QStringList{tr("Backup"), tr("Sync")}.value(type());
}

QString TaskInfo::versioningText() const
{
    if (m_source.versioning && m_target.versioning)
        return tr("Using file versioning in the Source and Target locations.");
    if (m_source.versioning)
        return tr("Using file versioning in the Source location.");
    if (m_target.versioning)
        return tr("Using file versioning in the Target location.");
    return tr("Not using file versioning.");
}

QString TaskInfo::stateText() const
{
    switch (state()) {
    case NotRunState:
        return tr("Task not run.");
    case RunningState:
        return tr("Task currently running.");
    case SuccessState:
        return tr("Task run successfully.");
    case ErrorState:
        return tr("Task run with error.");
    case EditingState:
        return tr("Editing task.");
    case WaitingState:
        return tr("Waiting for user.");
    case RestoringState:
        return tr("Task currently restoring.");
    }
    return {};
}

QIcon TaskInfo::stateIcon() const
{
    switch (state()) {
    case NotRunState:
        break;
    case RunningState:
        if (isRealtime())
            return QIcon(":/resources/clock.png");
        return QIcon(type() == BackupTask ? ":/resources/backupIcon.png"
                                          : ":/resources/syncIcon.png");
    case SuccessState:
        return QIcon(":/resources/ok.png");
    case ErrorState:
        return QIcon(":/resources/warning.png");
    case EditingState:
        return QIcon(":/resources/edit.png");
    case WaitingState:
        return QIcon(":/resources/question.png");
    case RestoringState:
        return QIcon(":/resources/restore.png");
    }
    return QIcon(":/resources/info.png");
}

void TaskInfo::write(QDataStream &stream, PasswordsInRecord passwords) const
{
    const Outcome outcome = this->outcome();
    // An edit is no state of the task itself, and lasts only as long as the program.
    const State state = outcome.state == EditingState ? outcome.beforeEdit : outcome.state;
    stream << m_name << m_id << m_created << outcome.lastRun << state;
    writeLocation(stream, m_source.info, passwords.source);
    writeLocation(stream, m_target.info, passwords.target);
    stream << m_options.type << m_source.versioning << m_target.versioning << m_source.maxVersions
           << m_target.maxVersions << m_source.maxAgeDays << m_target.maxAgeDays
           << m_options.fastScan << m_options.conflictMode << m_options.displayActions
           << m_options.timePrecision << outcome.lastError << m_options.priority
           << m_options.filters << m_schedule;
}

QDataStream &operator<<(QDataStream &stream, const TaskInfo &task)
{
    task.write(stream, {});
    return stream;
}

QDataStream &operator>>(QDataStream &stream, TaskInfo &task)
{
    TaskInfo::Outcome &outcome = task.m_outcome;
    TaskInfo::Options &options = task.m_options;
    stream >> task.m_name >> task.m_id >> task.m_created >> outcome.lastRun >> outcome.state;
    if (isBusy(outcome.state))
        outcome.state = TaskInfo::ErrorState;
    task.m_source.info = readLocation(stream);
    task.m_target.info = readLocation(stream);
    stream >> options.type >> task.m_source.versioning >> task.m_target.versioning
        >> task.m_source.maxVersions >> task.m_target.maxVersions >> task.m_source.maxAgeDays
        >> task.m_target.maxAgeDays >> options.fastScan >> options.conflictMode
        >> options.displayActions >> options.timePrecision >> outcome.lastError;
    options.priority = readPriority(stream);
    options.filters = readList<QString>(stream);
    return stream >> task.m_schedule;
}
