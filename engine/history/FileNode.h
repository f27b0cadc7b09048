#pragma once

#include "engine/history/FileSnapshot.h"

#include <QList>

#include <memory>
#include <vector>

/// A file or folder that was ever seen in a location, with one snapshot for each step of the
/// location's history. The root stands for the location, and its snapshots date the steps.
///
/// All nodes of a tree hold the same number of snapshots. Folders and files are two lists, each
/// ascending by name; one name can be in both.
class FileNode
{
public:
    enum ChangeState { Added = 0, Edited = 1, Deleted = 2, Unchanged = 3 };
    using List = std::vector<std::unique_ptr<FileNode>>;

    /// The default is a root without steps.
    explicit FileNode(QString name = {}, QString parentPath = {}, int missingCount = 0,
                      bool isDir = true);

    const QString &name() const { return m_name; }
    const QString &parentPath() const { return m_parentPath; }
    QString relativePath() const { return Brackwin::joinPath(m_parentPath, m_name); }
    bool isDir() const { return m_isDir; }

    int dirCount() const { return int(m_dirs.size()); }
    int fileCount() const { return int(m_files.size()); }
    int childCount() const { return dirCount() + fileCount(); }
    FileNode *dir(int i) const { return m_dirs[i].get(); }
    FileNode *file(int i) const { return m_files[i].get(); }
    /// All the folders come before all the files.
    FileNode *child(int i) const { return i < dirCount() ? dir(i) : file(i - dirCount()); }
    /// The child() index of the folder or file of that name, or -1.
    int indexOfDir(QStringView name) const;
    int indexOfFile(QStringView name) const;

    /// The caller keeps the order of the names.
    void insertDir(int i, std::unique_ptr<FileNode> node);
    void insertFile(int i, std::unique_ptr<FileNode> node);
    /// Adds a child that never existed for each child that only `other` has.
    void addPlaceholdersFor(const FileNode &other);
    /// Removes the direct children that exist at no step.
    void pruneNeverExisted();

    int snapshotCount() const { return int(m_snapshots.size()); }
    const FileSnapshot &snapshot(int i) const { return m_snapshots[i]; }
    const FileSnapshot &lastSnapshot() const { return m_snapshots.back(); }
    FileSnapshot &lastSnapshot() { return m_snapshots.back(); }
    bool lastExists() const { return !m_snapshots.empty() && lastSnapshot().exists(); }
    qint64 lastSize() const { return lastSnapshot().size(); }
    QDateTime lastDate() const { return lastSnapshot().date(); }
    bool lastInSync() const { return lastSnapshot().inSync(); }
    bool neverExisted() const;

    /// Appends to this node alone.
    void addSnapshot(FileSnapshot snapshot);
    /// Appends to this node and to all below it.
    void addMissingSnapshot();
    /// Gives every node below this one a copy of its own snapshot `fromIndex`.
    void copyForward(int fromIndex);
    /// Removes step `i` from this node and from all below it.
    void removeSnapshot(int i);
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

    /// Makes room for that many snapshots, and for those that a run adds.
    void reserveSnapshots(int count);

private:
    using Listing = QList<Brackwin::FileInfo>::const_iterator;
    void mergeRun(List &nodes, Listing entry, Listing end) const;
    void addPlaceholders(List &nodes, const List &others) const;

    List m_dirs;
    List m_files;
    std::vector<FileSnapshot> m_snapshots;
    QString m_name;
    QString m_parentPath;
    bool m_isDir;
};
