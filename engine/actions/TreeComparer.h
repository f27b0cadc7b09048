#pragma once

#include "engine/actions/ActionPicker.h"
#include "engine/actions/FilterSet.h"
#include "engine/actions/NodePair.h"

#include <QHash>
#include <QSet>

class RunContext;

/// Lines up the two history trees, so that child i of a folder is the same path in both, and holds
/// the action for each path. The review edits that table and the performer carries it out.
///
/// The table is asked by a path's node in the Source tree, which tells a file from a folder of
/// the same name.
class TreeComparer
{
public:
    /// Borrows the trees, whose last step is the walk of this run.
    TreeComparer(FileNode *sourceRoot, FileNode *targetRoot, std::unique_ptr<ActionPicker> picker,
                 const QStringList &filters);

    /// Names folders that could not be listed: nothing in them is changed on either side.
    void setUnlistedFolders(const QStringList &paths);
    bool hasUnlistedFolders() const { return !m_unlistedPaths.isEmpty(); }
    bool isUnlisted(const FileNode &folder) const;

    /// Fills the table. It is of no use when `run` was cancelled meanwhile.
    void compare(const RunContext &run);

    FileNode *sourceRoot() const { return m_roots.source; }
    FileNode *targetRoot() const { return m_roots.target; }
    NodePair roots() const { return m_roots; }

    FileAction action(const FileNode *source) const;
    void setAction(const FileNode *source, FileAction action);
    /// The action of a folder, from its own snapshots and its children's actions.
    FileAction folderAction(FileNode *source, FileNode *target, bool useHistory) const;

    /// The index in each tree of the newest earlier step that the two share.
    std::optional<PerSide<int>> syncPoint() const { return m_syncPoint; }
    /// A path's snapshots at the sync point, which there must be. A folder's have no date.
    Versions atSyncPoint(NodePair pair) const;

    /// For a path in conflict that the conflict mode has not decided, the action that it gave.
    std::optional<FileAction> openConflict(const FileNode *source) const;
    bool hasOpenConflicts() const { return !m_openConflicts.isEmpty(); }
    const ConflictResolver &resolver() const { return m_picker->resolver(); }

private:
    std::optional<PerSide<int>> findSyncPoint() const;
    void compareNodes(NodePair folder, const RunContext &run);
    FileAction decide(NodePair pair, bool useHistory) const;
    bool provesAgreement(NodePair pair) const;
    bool isLeftOpen(NodePair pair) const;
    void forgetOpenConflicts(const FileNode &node);
    FileAction oneSidedFolderAction(NodePair folder, Side holder, bool useHistory) const;
    FileAction summary(const FileNode &folder) const;
    FileAction shareInSummary(const FileNode &node) const;

    bool refine(NodePair pair);
    bool settleKindClash(NodePair folder, NodePair file);
    void replaceActions(const FileNode &node, FileAction action);

    NodePair m_roots;
    std::unique_ptr<ActionPicker> m_picker;
    FilterSet m_filters;
    QSet<QString> m_unlistedPaths;
    std::optional<PerSide<int>> m_syncPoint;
    /// By the id of the Source node, a byte each.
    std::vector<quint8> m_actions;
    QHash<quint32, FileAction> m_openConflicts;
};

/// Whether `action` leaves a path as it is, undecided.
constexpr bool isOpen(FileAction action)
{
    return action == FileAction::Skip || action == FileAction::Conflict;
}

/// An entry's snapshots as the rules see them: a folder is there or not, and its date is no change.
Versions comparable(Versions versions, bool isDir);
