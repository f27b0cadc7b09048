#pragma once

#include "connection/IConnection.h"
#include "engine/history/ChangedFolderSet.h"

#include <QDateTime>
#include <QObject>

class FileNode;
class ListingPrefetch;
class RunContext;

/// Adds one step to the history tree of one location. A walker makes one walk; when that returns
/// false the step is incomplete and the tree must not be saved.
class FileWalker : public QObject
{
    Q_OBJECT

public:
    /// A folder that one of the task's `filters` names by its path is not listed.
    FileWalker(IConnection &connection, FileNode &root, const QStringList &filters,
               RunContext &run);
    ~FileWalker() override;

    /// Lists every folder. Where the location has a detached lister, threads of the walk's own list
    /// the next folders ahead of it.
    [[nodiscard]] bool standardWalk(const QDateTime &walkTime);
    /// Lists nothing, and repeats step `fromIndex`.
    [[nodiscard]] bool quickWalk(const QDateTime &walkTime, int fromIndex);
    /// Lists the changed folders and those that are new, and repeats the last step elsewhere.
    [[nodiscard]] bool realtimeWalk(const QDateTime &walkTime, const ChangedFolderSet &changed);

    /// The folders that could not be listed. What is below them repeats its previous step.
    QStringList unlistedFolders() const { return m_unlistedFolders; }
    /// The paths of the partial copies of any task in the folders that the walk has listed, if it
    /// has listed the root.
    const std::optional<QStringList> &partialCopies() const { return m_partialCopies; }

signals:
    /// The path of each folder as it is listed, and an empty text at the end.
    void statusChanged(const QString &status);

private:
    bool walk(const QDateTime &walkTime);
    bool walkFolder(FileNode &folder);
    bool repeatFolder(FileNode &folder);
    bool listFolder(FileNode &folder, const QString &path);
    std::optional<QList<Brackwin::FileInfo>> takePrefetched(const QString &path);
    bool isWalked(const QString &path) const;
    bool needsListing(const FileNode &folder, const QString &path) const;
    void repeatAllBelow(FileNode &folder) const;

    IConnection &m_connection;
    FileNode &m_root;
    RunContext &m_run;
    QSet<QString> m_skipPaths;
    std::optional<ChangedFolderSet> m_changedFolders;
    QStringList m_unlistedFolders;
    std::optional<QStringList> m_partialCopies;
    int m_previousStep = -1;
    std::unique_ptr<ListingPrefetch> m_prefetch;
};
