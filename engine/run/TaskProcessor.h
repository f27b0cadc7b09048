#pragma once

#include "engine/RunContext.h"
#include "engine/actions/ActionPerformer.h"
#include "engine/run/HistoryStore.h"
#include "engine/run/RunProgress.h"
#include "engine/task/TaskInfo.h"
#include "platform/FileDescriptor.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

class FileWalker;

/// Runs a Backup or Sync task once, in a thread of its own: connects, reads both histories, walks,
/// compares, waits for a review if the task asks for one, applies, prunes and saves. Restores and
/// real-time runs are made of the same phases.
///
/// The public functions may be called from any thread while it runs.
class TaskProcessor : public QThread
{
    Q_OBJECT

public:
    enum Kind { StandardRun = 0, RestoreRun = 1, RealtimeRun = 2 };
    enum Stage {
        WorkingStage = 0,
        ReviewActionsStage = 1,
        SelectHistoryStage = 2,
        SelectDestinationStage = 3,
    };
    Q_ENUM(Kind)
    Q_ENUM(Stage)

    /// Borrows the task, which must outlive the run.
    explicit TaskProcessor(TaskInfo *task);
    /// Cancels a run that is still going, and waits for it.
    ~TaskProcessor() override;

    /// Stops the run as soon as it can. A wait for the user that has begun is not ended.
    virtual void cancel();
    /// Ends the wait for the user, and the run goes on. Outside a wait it does nothing.
    void proceed();
    /// Stops the run, also in a wait.
    void cancelAndQuit();

    Kind kind() const { return m_kind; }
    /// Is WorkingStage again as soon as proceed() or cancelAndQuit() returns.
    Stage stage() const { return m_stage; }
    /// The planned actions, for the review. Null outside it: the run's thread then works on them
    /// and frees them.
    TreeComparer *comparer() const;

    int percent() const { return m_progress.percent(); }
    int filePercent() const { return m_progress.filePercent(); }
    int remainingSeconds() const { return m_progress.remainingSeconds(); }
    qint64 bytesPerSecond() const { return m_progress.bytesPerSecond(); }
    /// When the run began.
    QDateTime runTime() const;
    /// The phase, and the path that it is working on.
    QString status() const;
    QString subStatus() const;

signals:
    /// Comes at once for a new status or stage, and at most four times a second for progress.
    void itemChanged(const QString &taskID);

protected:
    /// What a run holds of one side, and what it learns there: its history, the partial copies
    /// that earlier runs left, and how the last run ended.
    class Location
    {
    public:
        /// The number of steps of the side's history.
        int stepCount() const { return history->snapshotCount(); }
        /// Whether partial copies of the task lie there, which only a cut run can have left as
        /// its runs take turns; true when that cannot be told. Keeps them as the leftovers.
        bool findLeftovers(const QString &taskId);
        /// Whether the history is the task's own, and the last run that changed it ended well.
        bool isHistoryReliable();
        /// Whether the side holds the marker of a run of the task that has not ended well.
        bool hasOwnRunMarker(const QString &taskId);
        void disconnect();

        ConnectionInfo info;
        std::unique_ptr<IConnection> connection;
        std::unique_ptr<HistoryStore> store;
        std::unique_ptr<FileNode> history;
        /// The partial copies of any task that this run's walk found, if it listed the root.
        std::optional<QStringList> partialCopies;
        /// The task's own, which only a cut run can have left as its runs take turns; nothing
        /// while they are not known.
        std::optional<QStringList> leftovers;
        /// Whether the marker of a run that has not ended well is there, once that is known.
        std::optional<bool> hasRunMarker;
    };

    TaskProcessor(TaskInfo *task, Kind kind);
    /// For the destructor of each subclass, whose members the thread uses.
    void stopAndWait();

    // A run reaches the world through these two. The threads that move copies make connections
    // too, so makeConnection() must be safe in any thread.
    virtual std::unique_ptr<IConnection> makeConnection(const ConnectionInfo &info);
    virtual QDateTime currentTime();

    void run() override;
    /// Fails when another run of the task is going, on this computer.
    [[nodiscard]] bool beginRun();
    void endRun(bool succeeded);
    virtual void writeLogHeader();
    void openLog();
    void releaseResources();

    // The phases. One that returns false has set the task's last error.
    [[nodiscard]] bool connectLocations();
    [[nodiscard]] bool downloadHistories();
    [[nodiscard]] bool scanFiles();
    [[nodiscard]] bool compareFiles();
    [[nodiscard]] bool applyActions();
    void pruneHistory();
    [[nodiscard]] bool saveHistory();
    /// Leaves a blank line in the log after a phase that succeeded.
    [[nodiscard]] bool endPhase(bool succeeded);
    /// The phases up to the comparison, and those after it.
    [[nodiscard]] bool plan();
    [[nodiscard]] bool carryOut();
    void finishOperation();
    void logCompletionTime();

    // Where the kinds of run differ within a phase.
    [[nodiscard]] virtual bool walk(Side side, FileWalker &walker, const QDateTime &walkTime);
    virtual std::unique_ptr<ActionPicker> createPicker();
    virtual std::unique_ptr<ActionPerformer> createPerformer();
    virtual QList<Side> writtenSides() const { return {Side::Source, Side::Target}; }

    Location &location(Side side) { return m_locations[side]; }
    const Location &location(Side side) const { return m_locations[side]; }
    /// The dates of the last steps of the history of the task's own location on the side, as
    /// they were downloaded.
    const QList<qint64> &historyDates(Side side) const { return m_historyDates[side]; }
    void setConnection(Side side, const ConnectionInfo &info);
    Place place(Side side);
    [[nodiscard]] bool connectLocation(Side side);
    [[nodiscard]] bool downloadHistory(Side side);
    /// Lets each side that the run writes learn its clock, where it has one of its own.
    void learnClocks();
    /// How far the side's dates may lie from the truth, in milliseconds.
    qint64 dateDoubt(Side side);
    /// Walks quickly when `fastScan` allows it and the history can be trusted, else in full.
    [[nodiscard]] bool walkOrRepeat(Side side, FileWalker &walker, const QDateTime &walkTime,
                                    bool fastScan);
    /// Whether the task lets the side be walked quickly.
    bool isFastScan(Side side) const;
    /// False when the user cancelled. No connection stays open meanwhile.
    [[nodiscard]] bool waitForUser(Stage stage);
    /// Whether the comparison has found anything to do, or to report.
    bool hasWork() const;
    bool allActionsSucceeded() const;

    void setStatus(const QString &status);
    void resetProgress();
    void notify(bool force);
    /// Returns false, for a phase to pass on.
    bool fail(const QString &status, const QString &error);
    [[nodiscard]] bool checkNotCancelled();

    TaskInfo *const m_task;
    RunContext m_run;

private:
    // Before the comparer, which points into the trees and so is to go first.
    PerSide<Location> m_locations;

protected:
    /// The names in the trees of both sides.
    std::shared_ptr<NameArena> m_names;
    std::unique_ptr<TreeComparer> m_comparer;

private:
    std::optional<QDateTime> awaitFreeWalkTime();
    std::optional<bool> isStampTaken(Side side, const QString &stamp);
    bool reconnectLocations();
    bool hasTargetHistory() const;
    bool needsReview();
    /// Whether a history there that the kept copy does not know is the task's own all the same.
    bool isOwnAfterAll(Side side);
    /// Whether the run changes no file on the side.
    bool isOnlyRead(Side side) const;
    /// Whether the plan removes or writes over anything on the Target from `node` down.
    bool changesTargetFiles(const FileNode &node) const;
    [[nodiscard]] bool placeRunMarkers();
    bool flushLocations(const char *failure);
    bool uploadHistory(Side side);
    bool storeHistory(Side side, bool (HistoryStore::*step)());
    bool failScan(Side side);
    bool failActions();
    TaskInfo::State workingState() const;
    void statusChanged(const QString &status);
    void progressChanged(qint64 progress, qint64 total, qint64 totalProgress, qint64 totalTotal);

    const Kind m_kind;
    const QString m_taskId;
    PerSide<QList<qint64>> m_historyDates;
    FileDescriptor m_runLock;
    /// Whether the task's last run before this one ended well.
    bool m_ranWellBefore = false;
    RunProgress m_progress;
    QStringList m_unlistedFolders;
    std::atomic<Stage> m_stage = WorkingStage;
    std::atomic<RunProgress::Clock::time_point> m_lastNotify;

    /// Guards the members below it, and each change of the stage. The standard types, unlike
    /// QWaitCondition, let ThreadSanitizer see the mutex that a wait gives up and takes again.
    mutable std::mutex m_mutex;
    std::condition_variable m_waitEnded;
    QDateTime m_runTime;
    QString m_status;
    QString m_subStatus;
};
