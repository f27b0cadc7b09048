#include "engine/run/RealtimeProcessor.h"

#include "engine/Reserved.h"
#include "engine/history/FileWalker.h"
#include "platform/FolderWatcher.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

/// Marks the folders, from `folder` down, whose entries are not those of the step before the last.
void markChangedFolders(const FileNode &folder, ChangedFolderSet &marks)
{
    for (int i = 0; i < folder.childCount(); ++i) {
        const FileNode &child = *folder.child(i);
        const FileNode::ChangeState change = child.lastChangeState();
        if (change != FileNode::Unchanged && !(child.isDir() && change == FileNode::Edited))
            marks.insert(folder.relativePath());
        markChangedFolders(child, marks);
    }
}

} // namespace

RealtimeProcessor::RealtimeProcessor(TaskInfo *task, std::chrono::milliseconds settleTime)
    : TaskProcessor(task, RealtimeRun)
    , m_settleTime(settleTime)
{}

RealtimeProcessor::~RealtimeProcessor()
{
    stopAndWait();
}

// QThread remembers an exit that comes just before its event loop starts.
void RealtimeProcessor::cancel()
{
    TaskProcessor::cancel();
    quit();
}

void RealtimeProcessor::run()
{
    endRun(beginRun() && monitor());
}

bool RealtimeProcessor::monitor()
{
    const ConnectionInfo &source = m_task->sourceInfo();
    const QFileInfo folder(source.getHost());
    if (source.getType() != ConnectionInfo::LocalConnection || !folder.isDir()
        || !folder.isReadable()) {
        m_task->setLastError("Failed to listen to Source folder.");
        return false;
    }

    FolderWatcher watcher(source.getHost(), Reserved::isIgnored);
    // Whether the Target lacks something that the Source has had since the last good cycle.
    bool owesWork = false;
    // Whether the stop itself leaves work undone: a cycle cut short, or changes not yet carried.
    bool stopLeavesWork = false;
    while (!m_run.isCancelled()) {
        // Whatever calls for a full walk may also have left folders unwatched.
        if (!m_changedFolders && !watcher.start()) {
            m_task->setLastError("Failed to monitor Source folder.");
            return false;
        }
        owesWork = !runCycle();
        releaseResources();
        if (owesWork) {
            m_changedFolders.reset();
            m_task->setState(TaskInfo::ErrorState);
        }
        if (m_run.isCancelled()) {
            stopLeavesWork = owesWork;
            break;
        }
        stopLeavesWork = awaitChanges(watcher);
        owesWork = owesWork || stopLeavesWork;
    }
    // A stop is a success only when the Target holds all that the Source has. A cycle that failed
    // by itself keeps its own error, which says more than the stop.
    if (stopLeavesWork)
        m_task->setLastError("Cancelled by user.");
    return !owesWork;
}

bool RealtimeProcessor::runCycle()
{
    m_task->setState(TaskInfo::RunningState);
    openLog();
    if (!plan())
        return false;
    m_changedFolders.emplace();
    if (hasWork())
        return carryOut();

    // No history is saved, so the next walk must list again what this one has found changed.
    markChangedFolders(*location(Side::Source).history, *m_changedFolders);
    m_run.writeLog("No file changes. ");
    logCompletionTime();
    return true;
}

// The watcher reports only while the event loop runs. What has changed during a cycle has waited
// in the system's queue, and starts the timer now.
bool RealtimeProcessor::awaitChanges(FolderWatcher &watcher)
{
    setStatus("Monitoring files.");
    resetProgress();

    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire a little early, before the changes have settled.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(m_settleTime);
    connect(&timer, &QTimer::timeout, &timer, [this] { quit(); });
    connect(&watcher, &FolderWatcher::folderChanged, &timer, [&](const QString &path) {
        if (m_changedFolders)
            m_changedFolders->insert(path);
        timer.start();
    });
    connect(&watcher, &FolderWatcher::changesLost, &timer, [&] {
        m_changedFolders.reset();
        timer.start();
    });
    exec();
    // A change made just before a stop can still wait in the system's queue.
    if (m_run.isCancelled())
        QEventLoop().processEvents();
    return timer.isActive();
}

bool RealtimeProcessor::walk(Side side, FileWalker &walker, const QDateTime &walkTime)
{
    if (side == Side::Target)
        return TaskProcessor::walk(side, walker, walkTime);
    if (m_changedFolders && location(side).isHistoryReliable())
        return walker.realtimeWalk(walkTime, *m_changedFolders);
    return walker.standardWalk(walkTime);
}
