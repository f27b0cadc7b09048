#include "engine/run/RestoreProcessor.h"

#include "engine/actions/MirrorPicker.h"
#include "engine/actions/Restorer.h"
#include "engine/history/FileWalker.h"

RestoreProcessor::RestoreProcessor(TaskInfo *task)
    : TaskProcessor(task, RestoreRun)
    , m_destination(task->sourceInfo())
{}

RestoreProcessor::~RestoreProcessor()
{
    stopAndWait();
}

FileNode *RestoreProcessor::offeredHistory(Side side) const
{
    return stage() == SelectHistoryStage ? location(side).history.get() : nullptr;
}

void RestoreProcessor::setRestoreFromSource(bool fromSource)
{
    if (stage() != SelectHistoryStage)
        return;
    chooseSide(fromSource ? Side::Source : Side::Target);
    notify(true);
}

void RestoreProcessor::setHistoryIndex(int index)
{
    if (stage() != SelectHistoryStage)
        return;
    m_historyIndex = index;
    notify(true);
}

void RestoreProcessor::setDestinationKind(DestinationKind kind)
{
    if (stage() != SelectDestinationStage)
        return;
    m_destinationKind = kind;
    if (kind != RestoreToCustom)
        m_destination = taskLocation(kind == RestoreToSource ? Side::Source : Side::Target);
    notify(true);
}

void RestoreProcessor::setDestination(const ConnectionInfo &destination)
{
    if (stage() != SelectDestinationStage)
        return;
    m_destination = destination;
    notify(true);
}

void RestoreProcessor::run()
{
    if (!beginRun())
        return endRun(false);
    openLog();
    const bool completed =
        endPhase(connectLocations()) && endPhase(downloadHistories()) && endPhase(selectHistory())
        && endPhase(selectDestination()) && endPhase(connectChosenLocations())
        && endPhase(downloadDestinationHistory()) && endPhase(scanFiles())
        && endPhase(compareFiles()) && endPhase(applyActions()) && endPhase(saveHistory());
    if (completed)
        finishOperation();
    endRun(completed && allActionsSucceeded());
}

void RestoreProcessor::writeLogHeader()
{
    m_run.writeLog("Running Restore task");
    m_run.writeLog("Current time: " + QDateTime::currentDateTime().toString());
}

bool RestoreProcessor::selectHistory()
{
    const auto isStepChosen = [this] {
        if (m_historyIndex >= 0 && m_historyIndex < location(m_chosenSide).stepCount())
            return true;
        return fail("Cancelling.", "No file history to restore from.");
    };
    chooseSide(location(Side::Target).stepCount() > 0 ? Side::Target : Side::Source);
    if (!isStepChosen() || !waitForUser(SelectHistoryStage) || !isStepChosen())
        return false;

    if (m_chosenSide == Side::Target)
        std::swap(location(Side::Source), location(Side::Target));
    location(Side::Target) = {};
    return true;
}

bool RestoreProcessor::selectDestination()
{
    if (!waitForUser(SelectDestinationStage))
        return false;
    // The restore would move the location that it reads away, as a folder that the step lacks.
    const ConnectionInfo &chosen = taskLocation(m_chosenSide);
    if (m_destination.contains(chosen) && !chosen.contains(m_destination))
        return fail("Cancelling.", "The destination contains the location to restore from.");
    setConnection(Side::Target, m_destination);
    return true;
}

bool RestoreProcessor::connectChosenLocations()
{
    return connectLocation(Side::Source) && connectLocation(Side::Target);
}

bool RestoreProcessor::downloadDestinationHistory()
{
    if (!downloadHistory(Side::Target))
        return false;
    // One of the task's own locations must come to the same history as in a plain run.
    QList<qint64> otherSideDates;
    for (const Side side : bothSides) {
        if (isDestination(taskLocation(side)))
            otherSideDates = historyDates(opposite(side));
    }
    Location &target = location(Side::Target);
    target.history = target.store->take(otherSideDates, false);
    return true;
}

bool RestoreProcessor::walk(Side side, FileWalker &walker, const QDateTime &walkTime)
{
    if (side == Side::Source)
        return walker.quickWalk(walkTime, m_historyIndex);
    const bool fastScan = (m_destinationKind == RestoreToSource && m_task->isFastScanSource())
                          || (m_destinationKind == RestoreToTarget && m_task->isFastScanTarget());
    return walkOrRepeat(side, walker, walkTime, fastScan);
}

// Two versions of one size can lie within the time precision of each other.
std::unique_ptr<ActionPicker> RestoreProcessor::createPicker()
{
    return std::make_unique<MirrorPicker>(
        ConflictResolver(TaskInfo::ConflictSource), m_task->timePrecision(),
        isSameLocation() ? MirrorPicker::MatchExactly : MirrorPicker::MatchNever);
}

std::unique_ptr<ActionPerformer> RestoreProcessor::createPerformer()
{
    return std::make_unique<Restorer>(m_historyIndex, isSameLocation(), *m_comparer,
                                      place(Side::Source), place(Side::Target), m_run);
}

void RestoreProcessor::chooseSide(Side side)
{
    m_chosenSide = side;
    m_historyIndex = location(side).stepCount() - 1;
}

const ConnectionInfo &RestoreProcessor::taskLocation(Side side) const
{
    return side == Side::Source ? m_task->sourceInfo() : m_task->targetInfo();
}

bool RestoreProcessor::isDestination(const ConnectionInfo &location) const
{
    if (location.getType() != m_destination.getType()
        || location.getHost() != m_destination.getHost())
        return false;
    return location.getType() == ConnectionInfo::LocalConnection
           || (location.getPort() == m_destination.getPort()
               && location.getRoot() == m_destination.getRoot()
               && location.getUser() == m_destination.getUser());
}
