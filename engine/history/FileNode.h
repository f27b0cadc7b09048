#pragma once

#include "engine/history/FileSnapshot.h"
#include "engine/history/NameArena.h"

#include <QList>

#include <memory>
#include <vector>

/// A file or folder that was ever seen in a location, with one snapshot for each step of the
/// location's history. The root stands for the location, and its snapshots date the steps.
///
/// All nodes of a tree hold the same number of snapshots: a step is added to the whole tree at
/// once, each node missing at first, and then each node's snapshot of it is set. Folders and files
/// are two lists, each ascending by name; one name can be in both.
///
/// A tree holds millions of these, so a node is small. The root owns what the whole tree shares.
/// The children of a folder lie together in one array, folders first, and a node keeps its address
/// until merge(), addPlaceholdersFor() or pruneNeverExisted() rebuilds its folder's list. Names
/// are in a NameArena, and a node stores each of its distinct versions once, with a small entry
/// for each step that names the version and holds the in-sync flag.
class FileNode
{
public:
    enum ChangeState { Added = 0, Edited = 1, Deleted = 2, Unchanged = 3 };

    /// A root without steps. Trees that share their arena share the names of their paths.
    explicit FileNode(std::shared_ptr<NameArena> names = std::make_shared<NameArena>());
    FileNode(FileNode &&other) noexcept;
    FileNode &operator=(FileNode &&other) noexcept;
    ~FileNode();

    QString name() const;
    QUtf8StringView utf8Name() const;
    QString relativePath() const;
    bool isDir() const { return m_isDir; }
    bool isRoot() const { return m_isRoot; }
    /// A number of its own in its tree, less than idLimit(), for tables about the nodes.
    quint32 id() const { return m_id; }
    quint32 idLimit() const;
    const std::shared_ptr<NameArena> &names() const;

    int dirCount() const { return int(m_dirCount); }
    int fileCount() const { return int(m_childCount - m_dirCount); }
    int childCount() const { return int(m_childCount); }
    /// All the folders come before all the files.
    FileNode *child(int i) const { return m_children + i; }
    FileNode *dir(int i) const { return child(i); }
    FileNode *file(int i) const { return child(dirCount() + i); }
    /// The child() index of the folder or file of that name, or -1.
    int indexOfDir(QStringView name) const;
    int indexOfFile(QStringView name) const;
    int indexOfDir(QUtf8StringView name) const;
    int indexOfFile(QUtf8StringView name) const;

    /// Adds a child at position `i` of the folders or of the files, missing at every step. The
    /// caller keeps the order of the names.
    FileNode *insertDir(int i, QStringView name);
    FileNode *insertFile(int i, QStringView name);
    /// For building a tree in order: a node that is to be one of this folder's children, and
    /// the call that makes those its children. Each list must ascend by name.
    FileNode newChild(bool isDir, quint32 name) const;
    void setChildren(std::vector<FileNode> &dirs, std::vector<FileNode> &files);
    void setName(quint32 id) { m_name = id; }
    /// Adds a child that never existed for each child that only `other` has.
    void addPlaceholdersFor(const FileNode &other);
    /// Removes the direct children that exist at no step.
    void pruneNeverExisted();

    int snapshotCount() const;
    FileSnapshot snapshot(int i) const;
    FileSnapshot lastSnapshot() const { return snapshot(snapshotCount() - 1); }
    bool lastExists() const { return snapshotCount() > 0 && lastSnapshot().exists(); }
    qint64 lastSize() const { return lastSnapshot().size(); }
    QDateTime lastDate() const { return lastSnapshot().date(); }
    bool lastInSync() const { return lastSnapshot().inSync(); }
    bool neverExisted() const;

    /// For the root: appends a step to the whole tree, which is missing in every other node.
    void addStep(const FileSnapshot &step);
    /// For the root: removes step `i` from the whole tree.
    void removeStep(int i);
    /// Sets this node's snapshot of a step.
    void setSnapshot(int i, const FileSnapshot &snapshot);
    void setLastSnapshot(const FileSnapshot &snapshot)
    {
        setSnapshot(snapshotCount() - 1, snapshot);
    }
    void setLastInSync(bool inSync);
    /// Sets this node's snapshot of the last step to its own of step `fromIndex`.
    void repeatSnapshot(int fromIndex);
    /// Does so for every node below this one.
    void copyForward(int fromIndex);
    /// Sets this node's snapshot of the last step, and those of all below it, to missing.
    void setMissingBelow();
    /// Gives the children their snapshot of the step that this folder has just got. The listing
    /// is in the order of IConnection::infoDir().
    void merge(const QList<Brackwin::FileInfo> &listing);

    /// How step `i` differs from the one before it.
    ChangeState changeState(int i) const;
    ChangeState lastChangeState() const { return changeState(snapshotCount() - 1); }
    QString changeStateName(int i) const;
    QString lastChangeStateName() const { return changeStateName(snapshotCount() - 1); }

    /// Writes this root's tree as an uncompressed history file.
    [[nodiscard]] bool saveHistory(const QString &path) const;
    /// Replaces this root's tree. A file that is missing or damaged leaves it as it is.
    [[nodiscard]] bool loadHistory(const QString &path);

    /// For the root: makes room for about that many nodes with that many steps each.
    void reserve(qsizetype nodeCount, int stepCount);
    /// For the root: makes room for `added` more versions than the tree holds, as a run does that
    /// knows how many nodes it may change.
    void reserveVersions(qsizetype added);

private:
    struct Tree;
    struct ChildTag
    {
    };

    FileNode(ChildTag, Tree *tree, bool isDir, quint32 name);
    static FileNode *allocate(qsizetype count);
    void freeChildren();
    /// Takes over `count` children from `source`, which are moved out of it.
    void adoptChildren(FileNode *children, quint32 count, quint32 dirCount);
    void relinkChildren();
    Tree &tree() const { return *m_tree; }
    quint32 entry(int step) const;
    void setEntry(int step, quint32 entry);
    quint32 versionNumber(const FileSnapshot &version) const;
    bool isVersionShared(int step, quint32 number) const;
    FileNode *insertChild(int position, bool isDir, QStringView name);
    int indexIn(int begin, int end, QUtf8StringView name) const;
    void moveVersionsTo(std::vector<FileSnapshot> &versions);

    FileNode *m_parent = nullptr;
    FileNode *m_children = nullptr;
    Tree *m_tree = nullptr;
    quint32 m_childCount = 0;
    quint32 m_dirCount = 0;
    quint32 m_name = NameArena::emptyName;
    quint32 m_id = 0;
    /// This node's distinct versions in its tree's list, without their in-sync flags. A step's
    /// entry is twice the number of its version, 0 for missing, plus the flag.
    quint32 m_firstVersion = 0;
    quint32 m_versionCount : 30 = 0;
    bool m_isDir : 1 = true;
    bool m_isRoot : 1 = false;
};
