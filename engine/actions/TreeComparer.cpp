#include "engine/actions/TreeComparer.h"

#include "engine/RunContext.h"

using enum FileAction;

namespace {

/// Whether `test` is true of the node or of any below it.
template<typename Test>
bool holds(const FileNode &node, Test test)
{
    for (int i = 0; i < node.childCount(); ++i) {
        if (holds(*node.child(i), test))
            return true;
    }
    return test(node);
}

} // namespace

Versions comparable(Versions versions, bool isDir)
{
    if (isDir) {
        for (const Side side : bothSides)
            versions[side].set(0, 0, versions[side].exists());
    }
    return versions;
}

TreeComparer::TreeComparer(FileNode *sourceRoot, FileNode *targetRoot,
                           std::unique_ptr<ActionPicker> picker, const QStringList &filters)
    : m_roots(sourceRoot, targetRoot)
    , m_picker(std::move(picker))
    , m_filters(filters)
{}

void TreeComparer::setUnlistedFolders(const QStringList &paths)
{
    m_unlistedPaths = {paths.begin(), paths.end()};
}

bool TreeComparer::isUnlisted(const FileNode &folder) const
{
    return hasUnlistedFolders() && folder.isDir()
           && m_unlistedPaths.contains(folder.relativePath());
}

void TreeComparer::compare(const RunContext &run)
{
    m_syncPoint = findSyncPoint();
    compareNodes(m_roots, run);
    if (run.isCancelled())
        return;
    setAction(sourceRoot(), summary(*sourceRoot()));
    refine(m_roots);
}

FileAction TreeComparer::action(const FileNode *source) const
{
    return source->id() < m_actions.size() ? FileAction(m_actions[source->id()]) : Equal;
}

void TreeComparer::setAction(const FileNode *source, FileAction action)
{
    if (source->id() >= m_actions.size()) {
        if (action == Equal)
            return;
        m_actions.resize(source->idLimit(), quint8(Equal));
    }
    m_actions[source->id()] = quint8(action);
}

FileAction TreeComparer::folderAction(FileNode *source, FileNode *target, bool useHistory) const
{
    const NodePair folder(source, target);
    if (const auto holder = onlySide(folder.last()))
        return oneSidedFolderAction(folder, *holder, useHistory);
    return source->lastExists() ? summary(*source) : Equal;
}

Versions TreeComparer::atSyncPoint(NodePair pair) const
{
    return comparable(
        {pair.source->snapshot(m_syncPoint->source), pair.target->snapshot(m_syncPoint->target)},
        pair.isDir());
}

// Step dates are read off the wall clock, which can be set back, so their order is not relied on.
std::optional<PerSide<int>> TreeComparer::findSyncPoint() const
{
    QHash<qint64, int> targetSteps;
    for (int i = 0; i < targetRoot()->snapshotCount() - 1; ++i)
        targetSteps.insert(targetRoot()->snapshot(i).msecs(), i);
    for (int i = sourceRoot()->snapshotCount() - 2; i >= 0; --i) {
        const auto shared = targetSteps.constFind(sourceRoot()->snapshot(i).msecs());
        if (shared != targetSteps.cend())
            return PerSide<int>{i, *shared};
    }
    return std::nullopt;
}

void TreeComparer::compareNodes(NodePair folder, const RunContext &run)
{
    folder.source->addPlaceholdersFor(*folder.target);
    folder.target->addPlaceholdersFor(*folder.source);
    for (int i = 0; i < folder.childCount() && !run.isCancelled(); ++i) {
        const NodePair child = folder.child(i);
        if (child.isDir())
            compareNodes(child, run);
        const FileAction action =
            child.isDir() ? folderAction(child.source, child.target, true) : decide(child, true);
        setAction(child.source, action);
        if (action == Equal && provesAgreement(child))
            child.setInSync(true);
        else if (isOpen(action) && isLeftOpen(child))
            m_openConflicts.insert(child.source->id(), action);
    }
}

FileAction TreeComparer::decide(NodePair pair, bool useHistory) const
{
    const Versions now = comparable(pair.last(), pair.isDir());
    return useHistory && m_syncPoint ? m_picker->decide(now, atSyncPoint(pair))
                                     : m_picker->decide(now);
}

bool TreeComparer::provesAgreement(NodePair pair) const
{
    const Versions now = comparable(pair.last(), pair.isDir());
    if (!m_syncPoint)
        return m_picker->provesAgreement(now, nullptr);
    const Versions then = atSyncPoint(pair);
    return m_picker->provesAgreement(now, &then);
}

// A folder that both sides have is in conflict only through its children.
bool TreeComparer::isLeftOpen(NodePair pair) const
{
    if (pair.isDir() && !onlySide(pair.last()))
        return false;
    const Versions now = comparable(pair.last(), pair.isDir());
    const ConflictResolver &resolver = m_picker->resolver();
    if (!m_syncPoint)
        return m_picker->pick(now) == Conflict && isOpen(resolver.resolve(now));
    const Versions then = atSyncPoint(pair);
    return m_picker->pick(now, then) == Conflict && isOpen(resolver.resolve(now, then));
}

std::optional<FileAction> TreeComparer::openConflict(const FileNode *source) const
{
    const auto found = m_openConflicts.constFind(source->id());
    return found == m_openConflicts.cend() ? std::nullopt : std::optional(*found);
}

void TreeComparer::forgetOpenConflicts(const FileNode &node)
{
    m_openConflicts.remove(node.id());
    for (int i = 0; i < node.childCount(); ++i)
        forgetOpenConflicts(*node.child(i));
}

FileAction TreeComparer::oneSidedFolderAction(NodePair folder, Side holder, bool useHistory) const
{
    bool somethingStays = false;
    for (int i = 0; i < folder.childCount(); ++i) {
        const NodePair child = folder.child(i);
        if (!child[holder]->lastExists())
            continue;
        const FileAction childAction = action(child.source);
        if (destinationOf(childAction) == opposite(holder))
            return copyTo(opposite(holder));
        somethingStays |= !deletesOn(childAction, holder);
    }
    const FileAction own = decide(folder, useHistory);
    return somethingStays && deletesOn(own, holder) ? Skip : own;
}

FileAction TreeComparer::summary(const FileNode &folder) const
{
    std::array<int, size_t(Failed) + 1> counts = {};
    for (int i = 0; i < folder.childCount(); ++i)
        ++counts.at(size_t(shareInSummary(*folder.child(i))));
    const auto count = [&counts](FileAction action) { return counts.at(size_t(action)); };

    const int notSkipped = folder.childCount() - count(Skip);
    if (notSkipped == 0 && count(Skip) > 0)
        return Skip;
    for (const FileAction uniform : {Equal, OverwriteSource, OverwriteTarget}) {
        if (count(uniform) == notSkipped)
            return uniform;
    }
    return count(Conflict) > 0 ? Conflict : Multiple;
}

// A folder is also skipped when it must stay while some of its files are deleted. Those actions
// have to show above it, or the filters, the review and a real-time cycle would overlook them.
FileAction TreeComparer::shareInSummary(const FileNode &node) const
{
    const FileAction own = action(&node);
    const FileAction inside = own == Skip ? summary(node) : Equal;
    return inside == Equal ? own : inside;
}

/// Applies what overrules the picker's decisions: filters, unlisted folders and clashes of kind.
/// True when an action has changed, so that the folder above must be summed up anew.
bool TreeComparer::refine(NodePair pair)
{
    if (action(pair.source) == Equal)
        return false;
    if (m_filters.matches(*pair.source) || isUnlisted(*pair.source)) {
        replaceActions(*pair.source, Skip);
        forgetOpenConflicts(*pair.source);
        return true;
    }

    bool changed = false;
    for (int i = 0; i < pair.childCount(); ++i)
        changed |= refine(pair.child(i));
    for (int i = 0; i < pair.source->dirCount() && m_picker->isTwoWay(); ++i) {
        if (const auto file = pair.namesakeOfDir(i))
            changed |= settleKindClash(pair.child(i), *file);
    }
    if (changed)
        setAction(pair.source, folderAction(pair.source, pair.target, true));
    return changed;
}

/// One side has a folder where the other has a file. Unless one of them is to go, neither can be
/// copied, which is a conflict that only a winning side decides. Without a sync point it stays
/// open, as a run that knows of no earlier agreement deletes nothing.
bool TreeComparer::settleKindClash(NodePair folder, NodePair file)
{
    const auto folderSide = onlySide(folder.last());
    if (!folderSide || onlySide(file.last()) != opposite(*folderSide))
        return false;
    const FileAction forFolder = action(folder.source);
    const FileAction forFile = action(file.source);
    if (deletesOn(forFolder, *folderSide) || deletesOn(forFile, opposite(*folderSide))
        || (!destinationOf(forFolder) && !destinationOf(forFile)))
        return false;

    // What stays because it is unlisted or filtered has won nothing. The copy is then left to
    // fail, which keeps it owed.
    if (holds(*folder.source, [this](const FileNode &node) { return isUnlisted(node); }))
        return false;
    const auto winner = m_syncPoint ? m_picker->resolver().winner() : std::nullopt;
    if (!winner) {
        replaceActions(*folder.source, Skip);
        replaceActions(*file.source, Skip);
        forgetOpenConflicts(*folder.source);
        m_openConflicts.insert(file.source->id(), Skip);
        return true;
    }
    const FileNode &loser = winner == folderSide ? *file.source : *folder.source;
    if (forFolder == Skip
        || holds(loser, [this](const FileNode &node) { return action(&node) == Skip; }))
        return false;
    replaceActions(loser, deleteOn(opposite(*winner)));
    return true;
}

/// Gives `action` to the node and to all below it, as far as they are not Equal.
void TreeComparer::replaceActions(const FileNode &node, FileAction action)
{
    if (this->action(&node) == Equal)
        return;
    setAction(&node, action);
    for (int i = 0; i < node.childCount(); ++i)
        replaceActions(*node.child(i), action);
}
