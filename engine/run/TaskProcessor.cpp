#include "engine/run/TaskProcessor.h"

#include "engine/Logging.h"
#include "engine/Reserved.h"
#include "engine/history/FileWalker.h"
#include "engine/history/HistoryCleaner.h"
#include "platform/Folders.h"

#include <QFile>
#include <QRegularExpression>
#include <QThreadStorage>

#include <limits>

#include <fcntl.h>
#include <sys/file.h>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

using namespace std::chrono_literals;
using Clock = RunProgress::Clock;

namespace {

constexpr auto notifyInterval = 250ms;
/// How far off a clock that is not known can be: zones lie from 12 hours behind UTC to 14 ahead,
/// and a server may have been taken for any of them.
constexpr qint64 unknownClockMsecs = 26 * 3600 * 1000;
/// Dates to the second are taken as exact, as a local disk's and an SFTP server's are.
constexpr qint64 exactMsecs = 1000;

/// Puts the name of a side in place of the "%1" in a text.
QString about(Side side, const char *text)
{
    return QString(text).arg(side == Side::Source ? "Source" : "Target");
}

// Two last errors end with a period for the Source only.
QString withSourcePeriod(Side side, const char *text)
{
    return about(side, text) + (side == Side::Source ? "." : "");
}

/// The kernel drops the lock with its process, however that ends, so a killed run leaves none.
FileDescriptor lockRuns(const QString &taskId)
{
    const QString path = Folders::data() + '/' + taskId + ".lock";
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                               S_IRUSR | S_IWUSR));
    return file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 ? std::move(file) : FileDescriptor();
}

// QThread::wait() returns only once all that the thread did has happened, its own end included,
// but through a mutex inside Qt, which ThreadSanitizer cannot see: Qt is not built with it. These
// two tell it so. The thread's storage goes last, just before the thread counts as finished.
#ifdef __SANITIZE_THREAD__
struct EndOfThread
{
    void *thread;
    ~EndOfThread() { __tsan_release(thread); }
};

void announceEnd(QThread *thread)
{
    static QThreadStorage<EndOfThread *> ends;
    ends.setLocalData(new EndOfThread{thread});
}

void seeEnd(QThread *thread)
{
    __tsan_acquire(thread);
}
#else
void announceEnd(QThread *) {}
void seeEnd(QThread *) {}
#endif

} // namespace

TaskProcessor::TaskProcessor(TaskInfo *task)
    : TaskProcessor(task, StandardRun)
{}

TaskProcessor::TaskProcessor(TaskInfo *task, Kind kind)
    : m_task(task)
    , m_kind(kind)
    , m_taskId(task->id())
    , m_lastNotify(Clock::now())
{
    connect(
        this, &QThread::started, this, [this] { announceEnd(this); }, Qt::DirectConnection);
}

TaskProcessor::~TaskProcessor()
{
    stopAndWait();
}

void TaskProcessor::stopAndWait()
{
    cancelAndQuit();
    wait();
    seeEnd(this);
}

void TaskProcessor::cancel()
{
    m_run.cancel();
}

void TaskProcessor::proceed()
{
    const std::scoped_lock lock(m_mutex);
    m_stage = WorkingStage;
    m_waitEnded.notify_all();
}

void TaskProcessor::cancelAndQuit()
{
    cancel();
    proceed();
}

TreeComparer *TaskProcessor::comparer() const
{
    return m_stage == ReviewActionsStage ? m_comparer.get() : nullptr;
}

QDateTime TaskProcessor::runTime() const
{
    const std::scoped_lock lock(m_mutex);
    return m_runTime;
}

QString TaskProcessor::status() const
{
    const std::scoped_lock lock(m_mutex);
    return m_status;
}

QString TaskProcessor::subStatus() const
{
    const std::scoped_lock lock(m_mutex);
    return m_subStatus;
}

std::unique_ptr<IConnection> TaskProcessor::makeConnection(const ConnectionInfo &info)
{
    return info.getConnection();
}

QDateTime TaskProcessor::currentTime()
{
    return QDateTime::currentDateTime();
}

void TaskProcessor::run()
{
    if (!beginRun())
        return endRun(false);
    openLog();
    endRun(plan() && carryOut());
}

// Two runs of a task would share their partial copies and the working copies of the histories, and
// each would take the other's files for changes. The refused one writes no log, which is the
// other's.
bool TaskProcessor::beginRun()
{
    m_runLock = lockRuns(m_taskId);
    if (!m_runLock) {
        m_task->setLastError(errno == EWOULDBLOCK ? "The task is already running."
                                                  : "Failed to lock the task in the data folder.");
        return false;
    }
    if (m_task->priority() >= IdlePriority && m_task->priority() < InheritPriority)
        setPriority(m_task->priority());
    m_ranWellBefore = m_task->lastRun().isValid() && m_task->state() == TaskInfo::SuccessState;
    {
        const std::scoped_lock lock(m_mutex);
        m_runTime = QDateTime::currentDateTime();
    }
    m_task->setState(workingState());
    return true;
}

void TaskProcessor::endRun(bool succeeded)
{
    qCDebug(lcRun).noquote() << (succeeded ? QString("Succeeded.")
                                           : "Failed: " + m_task->lastError());
    releaseResources();
    m_runLock = {};
    m_task->setState(succeeded ? TaskInfo::SuccessState : TaskInfo::ErrorState);
}

void TaskProcessor::openLog()
{
    m_run.begin(m_task->logFilePath());
    m_run.writeLog(m_task->name());
    m_run.writeLog();
    writeLogHeader();
    m_run.writeLog();
    m_run.writeLog();
}

void TaskProcessor::writeLogHeader()
{
    m_run.writeLog("Running " + m_task->typeText() + " task");
    m_run.writeLog("Current time: " + QDateTime::currentDateTime().toString());
    m_run.writeLog("Versioning: " + m_task->versioningText());
    m_run.writeLog();
    m_run.writeLog("Source connection details:");
    m_run.writeLog(m_task->sourceDescription());
    m_run.writeLog();
    m_run.writeLog("Target connection details:");
    m_run.writeLog(m_task->targetDescription());
}

void TaskProcessor::Location::disconnect()
{
    if (connection)
        connection->disconnect();
}

void TaskProcessor::releaseResources()
{
    m_comparer.reset();
    for (const Side side : bothSides)
        std::exchange(m_locations[side], {}).disconnect();
    m_run.end();
}

bool TaskProcessor::endPhase(bool succeeded)
{
    if (succeeded)
        m_run.writeLog();
    return succeeded;
}

bool TaskProcessor::plan()
{
    return endPhase(connectLocations()) && endPhase(downloadHistories()) && endPhase(scanFiles())
           && endPhase(compareFiles());
}

bool TaskProcessor::carryOut()
{
    if (!endPhase(applyActions()))
        return false;
    if (!m_run.isCancelled())
        pruneHistory();
    m_run.writeLog();
    if (!endPhase(saveHistory()))
        return false;
    finishOperation();
    return allActionsSucceeded();
}

void TaskProcessor::finishOperation()
{
    setStatus("Finished Operation.");
    logCompletionTime();
}

void TaskProcessor::logCompletionTime()
{
    m_run.writeLog("Completion Time: " + QDateTime::currentDateTime().toString());
}

bool TaskProcessor::connectLocations()
{
    m_names = std::make_shared<NameArena>();
    setConnection(Side::Source, m_task->sourceInfo());
    setConnection(Side::Target, m_task->targetInfo());
    return connectLocation(Side::Source) && connectLocation(Side::Target);
}

void TaskProcessor::setConnection(Side side, const ConnectionInfo &info)
{
    Location location;
    location.info = info;
    location.connection = makeConnection(info);
    location.connection->setStopFlag(&m_run.cancelFlag());
    const auto report = [this](qint64 done, qint64 total) {
        m_progress.setFileProgress(done, total);
        notify(false);
    };
    location.store =
        std::make_unique<HistoryStore>(*location.connection, m_taskId + about(side, "_%1.dat"),
                                       OwnHistory(m_taskId, info), m_names, m_run, report);
    m_locations[side] = std::move(location);
}

// The processor outlives the copies of its run.
Place TaskProcessor::place(Side side)
{
    const auto makeAnother = [this, info = m_locations[side].info] {
        auto connection = makeConnection(info);
        connection->setStopFlag(&m_run.cancelFlag());
        return connection;
    };
    return {*m_locations[side].connection, m_taskId, makeAnother, m_locations[side].leftovers};
}

bool TaskProcessor::connectLocation(Side side)
{
    setStatus(about(side, "Connecting to %1."));
    IConnection &connection = *m_locations[side].connection;
    if (connection.connect() == IConnection::ConnectOk)
        return checkNotCancelled();
    if (!connection.errorString().isEmpty())
        m_run.writeLog("*** " + connection.errorString());
    return fail(about(side, "Failed to connect to %1."), about(side, "Failed to connect to %1"));
}

bool TaskProcessor::downloadHistories()
{
    for (const Side side : bothSides) {
        if (!downloadHistory(side))
            return false;
        HistoryStore &store = *m_locations[side].store;
        if (store.hasHistory() && !store.isOwn() && isOwnAfterAll(side))
            store.trust();
        m_historyDates[side] = store.lastDates();
    }
    for (const Side side : bothSides)
        m_locations[side].history =
            m_locations[side].store->take(m_historyDates[opposite(side)], isOnlyRead(side));
    // The names that both sides have are shared by now.
    m_names->stopInterning();
    return true;
}

bool TaskProcessor::downloadHistory(Side side)
{
    setStatus(about(side, "Downloading %1 File History."));
    HistoryStore &store = *m_locations[side].store;
    const auto failDownload = [&] {
        return fail(about(side, "Failed to download %1 File History."),
                    withSourcePeriod(side, "Failed to download %1 file history"));
    };
    if (!store.downloadHistory())
        return failDownload();
    setStatus(about(side, "Reading %1 File History."));
    if (!store.read())
        return failDownload();
    return checkNotCancelled();
}

bool TaskProcessor::scanFiles()
{
    const auto walkTime = awaitFreeWalkTime();
    if (!walkTime)
        return false;

    learnClocks();
    m_unlistedFolders.clear();
    for (const Side side : bothSides) {
        setStatus(about(side, "Scanning %1 Files."));
        const Location &location = m_locations[side];
        FileWalker walker(*location.connection, *location.history, m_task->filters(), m_run);
        connect(&walker, &FileWalker::statusChanged, this, &TaskProcessor::statusChanged,
                Qt::DirectConnection);
        if (!walk(side, walker, *walkTime))
            return failScan(side);
        if (!checkNotCancelled())
            return false;
        m_unlistedFolders += walker.unlistedFolders();
        m_locations[side].partialCopies = walker.partialCopies();
    }
    return true;
}

// A server that gives its dates on a clock of its own tells which by the date of a file that the
// run has just written. The history that the task put there last has told it already where it is
// still there; otherwise a file of the run's own does, before any date is read, on a side that
// the run writes in any case.
void TaskProcessor::learnClocks()
{
    for (const Side side : writtenSides()) {
        IConnection &connection = *m_locations[side].connection;
        if (!connection.areDatesReliable())
            std::ignore = connection.learnClock(Reserved::partialCopy(m_taskId));
    }
}

// Said once a run, as an edit that keeps a file's size goes unseen there.
qint64 TaskProcessor::dateDoubt(Side side)
{
    const IConnection &connection = *m_locations[side].connection;
    const std::optional<qint64> precision = connection.datePrecision();
    if (!precision) {
        m_run.writeLog(about(side, "The %1 gives no dates for its files: they are compared by "
                                   "size and by the history."));
        return std::numeric_limits<qint64>::max();
    }
    const qint64 doubt = *precision > exactMsecs ? *precision : 0;
    return connection.areDatesReliable() ? doubt : doubt + unknownClockMsecs;
}

bool TaskProcessor::failScan(Side side)
{
    if (!checkNotCancelled())
        return false;
    return fail(about(side, "%1 File Scan Failed."), about(side, "Failed to scan %1 files."));
}

// The walk time names the run's versioning folder, which must be no other run's.
std::optional<QDateTime> TaskProcessor::awaitFreeWalkTime()
{
    for (; checkNotCancelled(); msleep(50)) {
        const QDateTime time = currentTime();
        const QString stamp = FileSnapshot::step(time).stamp();
        bool isFree = true;
        for (const Side side : bothSides) {
            const std::optional<bool> taken = isStampTaken(side, stamp);
            if (!taken) {
                failScan(side);
                return std::nullopt;
            }
            isFree = isFree && !*taken;
        }
        if (isFree)
            return time;
    }
    return std::nullopt;
}

std::optional<bool> TaskProcessor::isStampTaken(Side side, const QString &stamp)
{
    Location &location = m_locations[side];
    for (int i = 0; i < location.history->snapshotCount(); ++i) {
        if (location.history->snapshot(i).stamp() == stamp)
            return true;
    }
    QStringList paths = {Reserved::versioningFolder + '/' + stamp};
    // A quick walk asks next how the last run ended, and the question can go along.
    if (isFastScan(side) && !location.hasRunMarker)
        paths.append(Reserved::runMarker);
    return m_run.retry(*location.connection, [&]() -> std::optional<bool> {
        const auto infos = location.connection->fileInfos(paths);
        if (paths.size() > 1 && infos[1])
            location.hasRunMarker = infos[1]->exists();
        return infos[0] ? std::optional(infos[0]->isDir()) : std::nullopt;
    });
}

bool TaskProcessor::isFastScan(Side side) const
{
    return side == Side::Source ? m_task->isFastScanSource() : m_task->isFastScanTarget();
}

bool TaskProcessor::walk(Side side, FileWalker &walker, const QDateTime &walkTime)
{
    return walkOrRepeat(side, walker, walkTime, isFastScan(side));
}

bool TaskProcessor::walkOrRepeat(Side side, FileWalker &walker, const QDateTime &walkTime,
                                 bool fastScan)
{
    if (fastScan && m_locations[side].isHistoryReliable())
        return walker.quickWalk(walkTime, m_locations[side].stepCount() - 1);
    return walker.standardWalk(walkTime);
}

// A Backup only reads its Source, and a restore the histories that it chooses from.
bool TaskProcessor::isOnlyRead(Side side) const
{
    return m_kind == RestoreRun || (side == Side::Source && m_task->type() == TaskInfo::BackupTask);
}

// A history that another task has put there since does not tell what this task has seen. The task's
// own cut run has left its marker, and before the task kept copies, a run that ended well left the
// history that is there.
bool TaskProcessor::isOwnAfterAll(Side side)
{
    const OwnHistory own(m_taskId, m_locations[side].info);
    return m_locations[side].hasOwnRunMarker(m_taskId) || (!own.hasAnyCopy() && m_ranWellBefore);
}

bool TaskProcessor::Location::isHistoryReliable()
{
    if (!store->isOwn())
        return false;
    if (!hasRunMarker) {
        if (const auto marker = connection->fileInfo(Reserved::runMarker))
            hasRunMarker = marker->exists();
    }
    return hasRunMarker == false && stepCount() > 0;
}

bool TaskProcessor::compareFiles()
{
    setStatus("Comparing Files.");
    auto picker = createPicker();
    ActionPicker::Circumstances circumstances;
    circumstances.targetHasHistory = hasTargetHistory();
    // A Backup copies to its Target only.
    for (const Side side : bothSides) {
        circumstances.interrupted[side] =
            (side == Side::Target || m_task->type() == TaskInfo::SyncTask)
            && m_locations[side].findLeftovers(m_taskId);
        circumstances.dateDoubt[side] = dateDoubt(side);
    }
    picker->setCircumstances(circumstances);

    m_comparer = std::make_unique<TreeComparer>(m_locations.source.history.get(),
                                                m_locations.target.history.get(), std::move(picker),
                                                m_task->filters());
    m_comparer->setUnlistedFolders(m_unlistedFolders);
    m_comparer->compare(m_run);
    return checkNotCancelled();
}

bool TaskProcessor::Location::findLeftovers(const QString &taskId)
{
    // The walk's listing still holds: only this run could have added any since. Without one, the
    // root is where older versions put them; a run that ended well left none elsewhere.
    const auto paths =
        partialCopies ? partialCopies : connection->listDir({}, Brackwin::FileInfo::FileEntry);
    if (!paths)
        return true;
    leftovers.emplace();
    for (const QString &path : *paths) {
        if (Reserved::isPartialCopyOf(path.section('/', -1), taskId))
            leftovers->append(path);
    }
    return !leftovers->isEmpty();
}

std::unique_ptr<ActionPicker> TaskProcessor::createPicker()
{
    return m_task->createActionPicker();
}

// The conflicts that are left must be reported, even when nothing else is to be done.
bool TaskProcessor::hasWork() const
{
    const FileAction action = m_comparer->action(m_comparer->sourceRoot());
    return (action != FileAction::Equal && action != FileAction::Skip)
           || m_comparer->hasUnlistedFolders() || m_comparer->hasOpenConflicts();
}

bool TaskProcessor::applyActions()
{
    if (needsReview() && !waitForUser(ReviewActionsStage))
        return false;
    if (!reconnectLocations())
        return false;

    setStatus("Applying Actions.");
    if (!placeRunMarkers())
        return false;
    resetProgress();
    const auto performer = createPerformer();
    connect(performer.get(), &ActionPerformer::statusChanged, this, &TaskProcessor::statusChanged,
            Qt::DirectConnection);
    connect(performer.get(), &ActionPerformer::progressChanged, this,
            &TaskProcessor::progressChanged, Qt::DirectConnection);
    // What was done must be recorded, so the run goes on.
    if (!performer->perform(currentTime())) {
        if (performer->leftOnlyConflicts())
            fail("Conflicts Left Undecided.", "Conflicts were left undecided.");
        else
            failActions();
    }
    resetProgress();
    return flushLocations("*** Failed to write the copied files to the %1 disk");
}

// The walk has added a step, so a history that was there has more than one.
bool TaskProcessor::hasTargetHistory() const
{
    return m_locations.target.history->snapshotCount() > 1;
}

// A Backup without a record of its Target cannot tell the user's files there from its own copies,
// so whatever it would remove or write over there waits for the user's word. So it is where another
// task has written its history there since. A run of the task that was cut off has had that word,
// or needed none.
bool TaskProcessor::needsReview()
{
    if (m_task->waitsForUser())
        return true;
    const bool knowsTarget = hasTargetHistory() && m_locations.target.store->isOwn();
    return m_kind != RestoreRun && m_task->type() == TaskInfo::BackupTask && !knowsTarget
           && changesTargetFiles(*m_comparer->sourceRoot())
           && !m_locations.target.hasOwnRunMarker(m_taskId);
}

bool TaskProcessor::Location::hasOwnRunMarker(const QString &taskId)
{
    if (hasRunMarker == false)
        return false;
    const QByteArray expected = Reserved::runMarkerOf(taskId);
    const auto stream = connection->openRead(Reserved::runMarker);
    if (!stream->isValid())
        return false;
    QByteArray marker;
    std::array<char, 64> block;
    for (qint64 count = 0; marker.size() <= expected.size() && count >= 0;) {
        count = stream->read(block.data(), block.size());
        marker.append(block.data(), std::max<qint64>(count, 0));
    }
    return marker == expected;
}

// A folder's action sums up those inside it, and only one that is in step holds nothing to do.
bool TaskProcessor::changesTargetFiles(const FileNode &node) const
{
    const FileAction action = m_comparer->action(&node);
    if (deletesOn(action, Side::Target) || action == overwriteOn(Side::Target))
        return true;
    if (action == FileAction::Equal)
        return false;
    for (int i = 0; i < node.childCount(); ++i) {
        if (changesTargetFiles(*node.child(i)))
            return true;
    }
    return false;
}

// Where one file made the run fail, the task's last error says which and why.
bool TaskProcessor::failActions()
{
    const QString error = "Failed to apply actions.";
    if (m_run.failureCount() != 1)
        return fail("Actions Failed.", error);
    return fail("Actions Failed.",
                error + ' ' + m_run.firstFailure().remove(QRegularExpression("^\\*+ ")));
}

std::unique_ptr<ActionPerformer> TaskProcessor::createPerformer()
{
    return std::make_unique<ActionPerformer>(*m_comparer, place(Side::Source), place(Side::Target),
                                             m_run);
}

bool TaskProcessor::allActionsSucceeded() const
{
    return m_comparer->action(m_comparer->sourceRoot()) == FileAction::Processed;
}

bool TaskProcessor::reconnectLocations()
{
    return std::ranges::all_of(bothSides, [this](Side side) {
        setStatus(about(side, "Connecting to %1."));
        if (m_run.reconnect(*m_locations[side].connection))
            return checkNotCancelled();
        return fail(about(side, "Failed to connect to %1."),
                    withSourcePeriod(side, "Failed to connect to %1"));
    });
}

// The marker is the run's first write: a side that cannot take it takes nothing of the run. It is
// on the disk before the first change, so that no power cut leaves a change without it; a run
// that changes nothing but its history, which it replaces in one step, need not wait for that.
bool TaskProcessor::placeRunMarkers()
{
    const QByteArray marker = Reserved::runMarkerOf(m_taskId);
    const bool changesFiles = hasWork();
    for (const Side side : writtenSides()) {
        IConnection &connection = *m_locations[side].connection;
        const auto stream = connection.openWrite(Reserved::runMarker);
        if (stream->write(marker.constData(), marker.size()) != marker.size() || !stream->close()
            || (changesFiles && !connection.flush())) {
            m_run.writeLog(about(side, "*** Failed to write to the %1"));
            return failActions();
        }
    }
    return true;
}

// No old version may go, and no history may speak of a copy, while a power cut could still undo it.
bool TaskProcessor::flushLocations(const char *failure)
{
    return std::ranges::all_of(writtenSides(), [&](Side side) {
        const bool flushed = m_locations[side].connection->flush();
        qCDebug(lcRun).noquote() << about(side, "Flushed the %1:") << flushed;
        if (flushed)
            return true;
        m_run.writeLog(about(side, failure));
        return failActions();
    });
}

void TaskProcessor::pruneHistory()
{
    const PerSide<int> keepCounts{m_task->sourceKeepVersions(), m_task->targetKeepVersions()};
    const PerSide<QDateTime> cutoffs{m_task->sourceCutoff(), m_task->targetCutoff()};
    for (const Side side : bothSides) {
        setStatus(about(side, "Removing Old History from %1."));
        HistoryCleaner cleaner(*m_locations[side].connection, *m_locations[side].history, m_run);
        cleaner.clean(keepCounts[side], cutoffs[side]);
        // After a failure, a node that never existed can be what marks a copy as still to be made.
        if (allActionsSucceeded())
            cleaner.pruneNeverExisted();
    }
}

// Neither history is replaced before both are uploaded, so that the two always share a step.
// Without one, the next run would find no step in common and copy everything again.
bool TaskProcessor::saveHistory()
{
    for (const Side side : writtenSides()) {
        if (!uploadHistory(side))
            return false;
    }
    bool ok = true;
    for (const Side side : writtenSides())
        ok &= storeHistory(side, &HistoryStore::replace);

    // After a failure the history may not match what is there, and the marker stays to say so.
    if (ok && allActionsSucceeded()) {
        for (const Side side : writtenSides())
            std::ignore = m_locations[side].connection->removeFile(Reserved::runMarker);
    }
    // Until the new history is on the disk, a power cut can still bring back the old one.
    return ok && flushLocations("*** Failed to write the history to the %1 disk");
}

bool TaskProcessor::uploadHistory(Side side)
{
    setStatus(about(side, "Saving History to %1."));
    const Location &location = m_locations[side];
    if (!location.store->saveLocally(*location.history)) {
        return fail(about(side, "Failed to save %1 History."),
                    about(side, "Failed to save local %1 history."));
    }
    return storeHistory(side, &HistoryStore::uploadHistory);
}

bool TaskProcessor::storeHistory(Side side, bool (HistoryStore::*step)())
{
    const Location &location = m_locations[side];
    if (m_run.retry(*location.connection, [&] { return std::invoke(step, location.store); }))
        return true;
    return fail(about(side, "Failed to save %1 History."),
                about(side, "Failed to save remote %1 history."));
}

bool TaskProcessor::waitForUser(Stage stage)
{
    for (const Side side : bothSides)
        m_locations[side].disconnect();
    setStatus("Waiting for user input.");

    std::unique_lock lock(m_mutex);
    if (!m_run.isCancelled()) {
        m_stage = stage;
        lock.unlock();
        notify(true);
        m_task->setState(TaskInfo::WaitingState);
        lock.lock();
        m_waitEnded.wait(lock, [this] { return m_stage == WorkingStage; });
    }
    lock.unlock();
    notify(true);
    m_task->setState(workingState());

    if (m_run.isCancelled())
        setStatus("Cancelling.");
    return checkNotCancelled();
}

TaskInfo::State TaskProcessor::workingState() const
{
    return m_kind == RestoreRun ? TaskInfo::RestoringState : TaskInfo::RunningState;
}

bool TaskProcessor::fail(const QString &status, const QString &error)
{
    setStatus(status);
    m_task->setLastError(error);
    return false;
}

bool TaskProcessor::checkNotCancelled()
{
    if (!m_run.isCancelled())
        return true;
    m_task->setLastError("Cancelled by user.");
    return false;
}

void TaskProcessor::setStatus(const QString &status)
{
    qCDebug(lcRun).noquote() << status;
    m_run.writeLog(status);
    m_run.flushLog();
    {
        const std::scoped_lock lock(m_mutex);
        m_status = status;
        m_subStatus.clear();
    }
    notify(true);
}

// These two run in the worker, for each file and each block. Only notify() crosses to the GUI.
void TaskProcessor::statusChanged(const QString &status)
{
    {
        const std::scoped_lock lock(m_mutex);
        m_subStatus = status;
    }
    notify(false);
}

void TaskProcessor::progressChanged(qint64 progress, qint64 total, qint64 totalProgress,
                                    qint64 totalTotal)
{
    m_progress.setFileProgress(progress, total);
    m_progress.setTotalProgress(totalProgress, totalTotal, Clock::now());
    notify(false);
}

void TaskProcessor::resetProgress()
{
    m_progress.reset(Clock::now());
}

void TaskProcessor::notify(bool force)
{
    const auto now = Clock::now();
    if (!force && now - m_lastNotify.load() <= notifyInterval)
        return;
    m_lastNotify = now;
    emit itemChanged(m_taskId);
}
