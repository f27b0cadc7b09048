#pragma once

#include "connection/IConnection.h"
#include "engine/actions/Place.h"
#include "engine/history/FileSnapshot.h"

#include <functional>

class RunContext;

/// The changes that a run makes to one location. Each is logged, and leaves every file whole under
/// its name whenever it is cut off.
class FileOperations
{
public:
    /// A file to copy from.
    struct Origin
    {
        IConnection &connection;
        QString path;
        qint64 expectedSize;
        /// Whether it is the very file that it is to replace, as in a restore to its own location.
        bool isDestination = false;
    };
    /// Called after each block with the bytes that are done and the size of the file.
    using Progress = std::function<void(qint64 done, qint64 size)>;

    /// Replaced and deleted files go into the versioning folder that is named `stamp`.
    FileOperations(const Place &place, const QString &stamp, RunContext &run, Progress progress);

    IConnection &connection() const { return m_connection; }

    // `snapshot` is the entry at `path` as the walk saw it, and a file that has changed since stays
    // as it is. Whatever the result, the snapshot then records what the operation has left there.
    [[nodiscard]] bool createDirectory(const QString &path, FileSnapshot &snapshot);
    [[nodiscard]] bool removeDirectory(const QString &path, FileSnapshot &snapshot);
    void refreshDirectory(const QString &path, FileSnapshot &snapshot);
    [[nodiscard]] bool moveToHistory(const QString &path, FileSnapshot &snapshot);
    [[nodiscard]] bool copyFile(const Origin &from, const QString &path, FileSnapshot &snapshot);
    [[nodiscard]] bool overwriteFile(const Origin &from, const QString &path,
                                     FileSnapshot &snapshot);

private:
    void removeLeftovers();
    std::unique_ptr<IFileStream> createPartialCopy(std::optional<uint> permissions);
    void removePartialCopy();
    bool checkNameIsFree(const QString &path);
    bool receive(const Origin &from);
    bool transfer(IFileStream &reader, IFileStream &writer, qint64 size);
    bool isUnchanged(const Origin &from, const Brackwin::FileInfo &before);
    bool putInPlace(const QString &path);
    bool recordCopy(const QString &path, FileSnapshot &snapshot);
    bool rename(const QString &from, const QString &to);
    bool fail(const QString &message);

    IConnection &m_connection;
    QString m_taskId;
    QString m_partialCopy;
    bool m_hasRemovedLeftovers = false;
    QString m_historyPrefix;
    RunContext &m_run;
    Progress m_progress;
    /// What the location said of the latest copy as it closed it, if it did.
    std::optional<Brackwin::FileInfo> m_written;
};
