#pragma once

#include "connection/IConnection.h"
#include "engine/history/FileSnapshot.h"
#include "engine/transfer/CopyBatch.h"
#include "engine/transfer/Place.h"
#include "engine/transfer/TransferPool.h"

#include <functional>
#include <map>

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
    FileOperations(Side side, const Place &place, const QString &stamp, RunContext &run,
                   Progress progress);

    IConnection &connection() const { return m_connection; }

    /// Removes the partial copies that earlier runs of the task have left, once in a run, before
    /// any copy to the location starts.
    void removeLeftovers();
    /// Removes them before any change, where the walk has found them: one in a folder would keep
    /// the folder from being removed.
    void removeFoundLeftovers();
    /// Removes every partial copy of the task, which only a run that makes none may do.
    void removePartialCopies();
    /// Where the bytes of copies to the location may have moved already; null for none.
    void setTransfers(TransferPool *transfers)
    {
        m_renamedAhead.clear();
        m_transfers = transfers;
    }
    /// Where copies to the location wait for one flush together; null for none.
    void setBatch(CopyBatch *batch) { m_batch = batch; }
    /// Puts the next copies in place as a batch, where their bytes have moved whole. Each pairs an
    /// origin with its path, in the order of the copyFile() calls that are to follow for them.
    void renameAhead(const QList<IConnection::Rename> &copies);
    /// Whether the copy is in place already, and copyFile() is to record it even after a Stop.
    bool isRenamedAhead(const QString &path) const;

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
    /// The bytes of a copy that have moved before its turn came. The ticket keeps the partial copy
    /// of a worker's for it while it lives.
    struct Moved
    {
        std::unique_ptr<TransferPool::Ticket> ticket;
        std::optional<MovedCopy> batched;

        const MovedCopy *copy() const
        {
            return ticket ? ticket->moved() : batched ? &*batched : nullptr;
        }
    };

    void removePartialCopy();
    /// Where this makes the copy of the file that the operation is about itself.
    QString ownPartialCopy() const;
    bool checkNameIsFree(const QString &path);
    Moved takeMoved(const QString &originPath, const QString &path, bool waits);
    bool receive(const Origin &from, const MovedCopy *moved);
    bool transferHere(const Origin &from);
    bool failTorn(const QString &reason = {});
    bool isOnDisk(const MovedCopy &moved) const;
    bool flushCopies();
    bool putInPlace(const QString &path);
    bool recordCopy(const QString &path, FileSnapshot &snapshot);
    bool rename(const QString &from, const QString &to);
    /// Logs a failure that names its file, with the reason that the location gave, if any.
    bool fail(const QString &line, const QString &reason = {});
    /// Logs a failure of the file that the operation is about, whose line does not name it.
    bool failFile(const QString &line, const QString &reason = {});

    Side m_side;
    /// The file that the latest operation is about.
    QString m_path;
    IConnection &m_connection;
    QString m_taskId;
    /// The partial copy of the latest copy, wherever its bytes have moved.
    QString m_latestCopy;
    std::optional<QStringList> m_leftovers;
    bool m_hasRemovedLeftovers = false;
    QString m_historyPrefix;
    RunContext &m_run;
    Progress m_progress;
    TransferPool *m_transfers = nullptr;
    CopyBatch *m_batch = nullptr;
    /// Whether the latest copy is on the disk, as it must be before it takes its name.
    bool m_isLatestOnDisk = false;
    /// How many copies of the transfers had moved when the latest flush began.
    quint64 m_flushedMoves = 0;
    /// A copy that renameAhead() has taken, and whether it has put it in place.
    struct RenamedAhead
    {
        std::unique_ptr<TransferPool::Ticket> ticket;
        bool isRenamed = false;
    };
    std::map<QString, RenamedAhead> m_renamedAhead;
    /// What the location said of the latest copy as it closed it, if it did.
    std::optional<Brackwin::FileInfo> m_written;
};
