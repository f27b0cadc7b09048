#include "engine/actions/ActionPerformer.h"

#include "engine/RunContext.h"
#include "engine/StreamCopy.h"

#include <QScopeGuard>

using enum FileAction;

namespace {

qint64 addSize(qint64 total, qint64 size)
{
    return std::min(total + size, FileSnapshot::maxSize);
}

/// Lets an operation update what the node records of the last step.
template<typename Operation>
auto changeLast(FileNode &node, Operation operation)
{
    FileSnapshot snapshot = node.lastSnapshot();
    const auto restore = qScopeGuard([&] { node.setLastSnapshot(snapshot); });
    return operation(snapshot);
}

} // namespace

ActionPerformer::ActionPerformer(TreeComparer &comparer, const Place &source, const Place &target,
                                 RunContext &run)
    : m_comparer(comparer)
    , m_run(run)
    , m_operations{makeOperations(Side::Source, source), makeOperations(Side::Target, target)}
    , m_connectionMakers{source.makeConnection, target.makeConnection}
    , m_taskId(source.taskId)
{}

FileOperations ActionPerformer::makeOperations(Side side, const Place &place)
{
    const auto report = [this](qint64 done, qint64 size) {
        emit progressChanged(done, size, m_completedSize + done, m_totalSize);
    };
    return {side, place, m_comparer.sourceRoot()->lastSnapshot().stamp(), m_run, report};
}

bool ActionPerformer::perform(const QDateTime &start)
{
    const NodePair roots = m_comparer.roots();
    PerSide<qsizetype> changes;
    computeTotals(roots, changes);
    for (const Side side : bothSides) {
        roots[side]->reserveVersions(changes[side]);
        const int walkStep = roots[side]->snapshotCount() - 1;
        roots[side]->addStep(FileSnapshot::step(start));
        roots[side]->copyForward(walkStep);
        m_operations[side].connection().setBusy(true);
        if (isWritable(side))
            m_operations[side].removeFoundLeftovers();
    }

    startTransfers(roots);
    m_carriedOut =
        performChildren(roots, false) && !m_hadProblem && !m_comparer.hasUnlistedFolders();
    endTransfers();
    for (const Side side : bothSides)
        m_operations[side].connection().setBusy(false);
    const bool ok = m_carriedOut && !m_leftUndecided;
    if (ok)
        m_comparer.setAction(roots.source, Processed);
    emit statusChanged({});
    finish();
    return ok;
}

// The step that the previous run left behind has served as the sync point, and this run's walk
// has the same to tell. A walk can be the sync point too, after a side has lost a newer history;
// it stays, as it names a versioning folder.
void ActionPerformer::finish()
{
    const auto syncPoint = m_comparer.syncPoint();
    if (!syncPoint)
        return;
    const NodePair roots = m_comparer.roots();
    const auto endedAHistory = [&](Side side) {
        return (*syncPoint)[side] == roots[side]->snapshotCount() - 3;
    };
    if (std::ranges::any_of(bothSides, endedAHistory)) {
        for (const Side side : bothSides)
            roots[side]->removeStep((*syncPoint)[side]);
    }
}

void ActionPerformer::reportProblem(const QString &logLine)
{
    m_run.writeLog(logLine);
    m_hadProblem = true;
}

void ActionPerformer::computeTotals(NodePair pair, PerSide<qsizetype> &changes)
{
    for (int i = 0; i < pair.childCount(); ++i)
        computeTotals(pair.child(i), changes);
    const FileAction action = m_comparer.action(pair.source);
    const auto to = destinationOf(action);
    if (to && !pair.isDir())
        m_totalSize = addSize(m_totalSize, pair[opposite(*to)]->lastSize());
    for (const Side side : bothSides)
        changes[side] += to == side || (pair.isDir() && createsFolder(action, side));
}

bool ActionPerformer::performNode(NodePair pair, bool unlisted)
{
    unlisted = unlisted || m_comparer.isUnlisted(*pair.source);
    // What is known of an unlisted folder may be stale, whatever the review has asked for.
    const FileAction action = unlisted ? Skip : m_comparer.action(pair.source);
    if (!unlisted)
        noteOpenConflict(pair, action);
    const bool ok =
        pair.isDir() ? performFolder(pair, action, unlisted) : performFile(pair, action);
    if (unlisted && !pair.isDir())
        markUncarried(pair);
    if (ok)
        m_comparer.setAction(pair.source, Processed);
    return ok;
}

// A conflict that the user has skipped in the review is decided; one that the mode has left is
// not, unless the mode is to skip them all.
void ActionPerformer::noteOpenConflict(NodePair pair, FileAction action)
{
    const auto given = m_comparer.openConflict(pair.source);
    if (!given || !isOpen(action))
        return;
    m_run.writeLog("*** Conflict left: /" + pair.source->relativePath());
    const bool decided = action == Skip && *given != Skip;
    m_leftUndecided |= !decided && m_comparer.resolver().mode() != TaskInfo::ConflictSkip;
}

bool ActionPerformer::performChildren(NodePair folder, bool unlisted)
{
    bool ok = true;
    const std::vector<NodePair> children = inOrder(folder);
    for (auto child = children.begin(); child != children.end(); ++child) {
        if (!unlisted)
            renameAhead(child, children.end());
        ok &= performNode(*child, unlisted);
    }
    return ok;
}

// New copies to one side that follow each other in the run's order go into place together.
void ActionPerformer::renameAhead(std::vector<NodePair>::const_iterator next,
                                  std::vector<NodePair>::const_iterator end)
{
    if (!m_transfers || !mayRenameAhead() || m_run.isCancelled())
        return;
    std::optional<Side> side;
    QList<IConnection::Rename> copies;
    for (; next != end && copies.size() < IConnection::serverTransfers; ++next) {
        const auto copy = plannedCopy(*next);
        if (!copy || copy->replaces || (side && copy->to != *side))
            break;
        side = copy->to;
        copies.append({copy->originPath, copy->path});
    }
    if (copies.size() > 1)
        m_operations[*side].renameAhead(copies);
}

// Folders come first, but a file must be gone before a folder can take its name.
std::vector<NodePair> ActionPerformer::inOrder(NodePair folder) const
{
    std::vector<NodePair> children;
    QSet<const FileNode *> early;
    for (int i = 0; i < folder.source->dirCount(); ++i) {
        const auto file = folder.namesakeOfDir(i);
        if (file && !destinationOf(m_comparer.action(file->source))) {
            children.push_back(*file);
            early.insert(file->source);
        }
    }
    for (int i = 0; i < folder.childCount(); ++i) {
        if (!early.contains(folder.source->child(i)))
            children.push_back(folder.child(i));
    }
    return children;
}

// Where a location answers from afar, the bytes of the next copies move while the run's thread
// renames, moves and deletes. Elsewhere, copies to a disk that holds back its writes wait for a
// flush in batches. Either way their partial copies are new, so whatever an earlier run has left
// goes first.
void ActionPerformer::startTransfers(NodePair roots)
{
    CopyPlan::Builder builder;
    planCopies(roots, {}, builder);
    const int workers = std::max(m_operations.source.connection().transferLimit(),
                                 m_operations.target.connection().transferLimit());
    if (m_connectionMakers.source && m_connectionMakers.target && workers > 1
        && builder.size() > 1) {
        CopyPlan plan = builder.finish();
        removeLeftovers(plan);
        m_transfers = std::make_unique<TransferPool>(m_connectionMakers, m_taskId, workers,
                                                     std::move(plan), m_run);
        for (const Side side : bothSides)
            m_operations[side].setTransfers(m_transfers.get());
        return;
    }
    for (const Side side : bothSides) {
        if (!m_operations[side].connection().defersWrites())
            builder.removeCopiesTo(side);
    }
    CopyPlan plan = builder.finish();
    if (plan.empty() || !m_connectionMakers.source || !m_connectionMakers.target)
        return;
    removeLeftovers(plan);
    const auto report = [this](qint64 done, qint64 size, qint64 aheadDone) {
        emit progressChanged(done, size, addSize(m_completedSize, aheadDone + done), m_totalSize);
    };
    m_batch =
        std::make_unique<CopyBatch>(PerSide<IConnection *>{&m_operations.source.connection(),
                                                           &m_operations.target.connection()},
                                    m_connectionMakers, m_taskId, std::move(plan), m_run, report);
    for (const Side side : bothSides)
        m_operations[side].setBatch(m_batch.get());
}

void ActionPerformer::removeLeftovers(const CopyPlan &plan)
{
    for (const Side side : bothSides) {
        if (plan.countTo(side) > 0)
            m_operations[side].removeLeftovers();
    }
}

// The copies that performChildren() is going to make, in its order. `newFolders` holds for each
// side the outermost folder above `folder`, or `folder` itself, that the walk did not find there.
void ActionPerformer::planCopies(NodePair folder, const PerSide<QString> &newFolders,
                                 CopyPlan::Builder &plan)
{
    for (const NodePair child : inOrder(folder)) {
        if (m_comparer.action(child.source) == Equal)
            continue;
        if (child.isDir() && !m_comparer.isUnlisted(*child.source)) {
            PerSide<QString> below = newFolders;
            for (const Side side : bothSides) {
                if (below[side].isEmpty() && !child[side]->lastExists()
                    && createsFolder(m_comparer.action(child.source), side))
                    below[side] = child.source->relativePath();
            }
            planCopies(child, below, plan);
        } else if (auto copy = plannedCopy(child)) {
            copy->newFolder = newFolders[copy->to];
            plan.add(*copy);
        }
    }
}

/// The copy that carryFile() is going to make of a file that is listed, if any.
std::optional<TransferPool::Job> ActionPerformer::plannedCopy(NodePair file) const
{
    if (file.isDir() || m_comparer.isUnlisted(*file.source))
        return std::nullopt;
    const FileAction action = m_comparer.action(file.source);
    const auto to = destinationOf(action);
    if (!to || !isWritable(*to))
        return std::nullopt;
    const bool overwrite = action == overwriteOn(*to);
    const QString path = file.source->relativePath();
    const QString origin = *to == Side::Target ? expectedSourcePath(*file.source) : path;
    if (overwrite && isSameFile(origin, path))
        return std::nullopt;
    const qint64 size = file[opposite(*to)]->lastSize();
    return TransferPool::Job{*to,       origin, path, !overwrite && size > copyBlockSize,
                             overwrite, size};
}

// The run's thread removes each partial copy that a cut-off copy has left, but a connection that
// is lost on the way may keep it from that. Ending the workers cuts off the copies that are still
// under way, so only once they have ended is it known whether any was; and then all of them are
// leftovers.
void ActionPerformer::endTransfers()
{
    for (const Side side : bothSides)
        m_operations[side].setBatch(nullptr);
    m_batch.reset();
    if (!m_transfers)
        return;
    for (const Side side : bothSides)
        m_operations[side].setTransfers(nullptr);
    m_transfers->finish();
    const bool hasCutOffCopies = m_transfers->hasCutOffCopies();
    m_transfers.reset();
    if (hasCutOffCopies && !m_run.isCancelled()) {
        for (const Side side : bothSides) {
            if (isWritable(side))
                m_operations[side].removePartialCopies();
        }
    }
}

bool ActionPerformer::performFolder(NodePair folder, FileAction action, bool unlisted)
{
    const QString path = folder.source->relativePath();
    const auto creates = [&](Side side) { return createsFolder(action, side); };

    bool ok = true;
    for (const Side side : bothSides) {
        if (creates(side))
            ok = ok && beginChange(path, side) && changeLast(*folder[side], [&](auto &snapshot) {
                     return m_operations[side].createDirectory(path, snapshot);
                 });
    }
    ok &= performChildren(folder, unlisted);
    for (const Side side : bothSides) {
        if (deletesOn(action, side))
            ok = ok && beginChange(path, side) && changeLast(*folder[side], [&](auto &snapshot) {
                     return m_operations[side].removeDirectory(path, snapshot);
                 });
        else if (creates(side) && !m_run.isCancelled())
            changeLast(*folder[side], [&](auto &snapshot) {
                m_operations[side].refreshDirectory(path, snapshot);
            });
    }

    if (onlySide(folder.last()))
        markUncarried(folder);
    else
        folder.setInSync(true);
    return ok;
}

bool ActionPerformer::createsFolder(FileAction action, Side side) const
{
    return action == Multiple ? isWritable(side) : destinationOf(action) == side;
}

bool ActionPerformer::performFile(NodePair file, FileAction action)
{
    if (const auto to = destinationOf(action))
        return carryFile(file, *to, action == overwriteOn(*to));

    bool ok = true;
    for (const Side side : bothSides) {
        if (deletesOn(action, side))
            ok &= deleteFile(file, side);
    }
    // Equal versions are agreed on only as far as the comparer has found them so.
    if (!ok)
        markUncarried(file);
    else if (action != Equal)
        file.setInSync(neitherExists(file.last()));
    return ok;
}

bool ActionPerformer::carryFile(NodePair file, Side to, bool overwrite)
{
    const Side from = opposite(to);
    const QString path = file.source->relativePath();
    const bool existed = file[to]->lastExists();

    // A copy that went into place beside the one before is recorded even after a Stop.
    bool ok = m_operations[to].isRenamedAhead(path) || beginChange(path, to);
    if (ok) {
        const QString originPath = from == Side::Source ? sourcePath(*file.source) : path;
        const FileOperations::Origin origin{m_operations[from].connection(), originPath,
                                            file[from]->lastSize(),
                                            overwrite && isSameFile(originPath, path)};
        ok = changeLast(*file[to], [&](auto &snapshot) {
            return overwrite ? m_operations[to].overwriteFile(origin, path, snapshot)
                             : m_operations[to].copyFile(origin, path, snapshot);
        });
    }
    m_completedSize = addSize(m_completedSize, file[from]->lastSize());

    if (ok) {
        file.setInSync(true);
    } else if (existed && !file[to]->lastExists()) {
        // The run has taken the file away, not the user: the copy is still owed.
        file.markOwed(from);
    } else {
        markUncarried(file);
    }
    return ok;
}

bool ActionPerformer::deleteFile(NodePair file, Side side)
{
    const QString path = file.source->relativePath();
    return beginChange(path, side) && changeLast(*file[side], [&](auto &snapshot) {
               return m_operations[side].moveToHistory(path, snapshot);
           });
}

bool ActionPerformer::beginChange(const QString &path, Side side)
{
    if (m_run.isCancelled())
        return false;
    if (!isWritable(side)) {
        m_run.writeLog("*** Refused to change the location that is being read: /" + path);
        return false;
    }
    emit statusChanged(path);
    return true;
}

// Only a side that is as it was when the two last agreed stays in sync. That tells the next run
// which side's change is still to be carried over. Before any sync point the two sides agreed on
// nothing, which a path that neither had stands for: what one side has is then still owed to
// the other.
void ActionPerformer::markUncarried(NodePair pair) const
{
    const Versions then = m_comparer.syncPoint() ? m_comparer.atSyncPoint(pair) : Versions{};
    const Versions now = comparable(pair.last(), pair.isDir());
    for (const Side side : bothSides) {
        const bool agreed = then[side].inSync() || neitherExists(then);
        pair[side]->setLastInSync(agreed && sameVersion(now[side], then[side]));
    }
}
