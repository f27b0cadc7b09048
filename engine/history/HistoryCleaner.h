#pragma once

#include <QDateTime>

class FileNode;
class IConnection;
class RunContext;

/// Prunes the history of one location: old steps, and the file versions that were saved in them.
class HistoryCleaner
{
public:
    HistoryCleaner(IConnection &connection, FileNode &root, RunContext &run);

    /// Keeps at most `keepCount` steps, and none but the newest from before `olderThan`.
    /// A versioning folder that cannot be removed is logged and left behind.
    void clean(int keepCount, const QDateTime &olderThan);

    /// Drops the nodes that exist at no remaining step.
    void pruneNeverExisted();

private:
    void removeVersions(const QString &stamp);

    IConnection &m_connection;
    FileNode &m_root;
    RunContext &m_run;
};
