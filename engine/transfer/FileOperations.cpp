#include "engine/transfer/FileOperations.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"
#include "engine/StreamCopy.h"

using Brackwin::FileInfo;

namespace {

QString copyingLine(const FileOperations::Origin &from, const QString &path)
{
    return "Copying: /" + from.path + " to: /" + path;
}

QString unreadableLine(const QString &path)
{
    return "*** Failed to read file information: /" + path;
}

} // namespace

FileOperations::FileOperations(Side side, const Place &place, const QString &stamp, RunContext &run,
                               Progress progress)
    : m_side(side)
    , m_connection(place.connection)
    , m_taskId(place.taskId)
    , m_leftovers(place.leftovers)
    , m_historyPrefix(Reserved::versioningFolder + '/' + stamp + '/')
    , m_run(run)
    , m_progress(std::move(progress))
{}

bool FileOperations::createDirectory(const QString &path, FileSnapshot &snapshot)
{
    m_path = path;
    // A folder that the copies in it have made ahead is this run's all the same.
    const bool isMadeAhead = m_batch && m_batch->takeFolder(m_side, path);
    if (isMadeAhead || m_run.existsDir(m_connection, path) != true) {
        m_run.writeLog("Creating directory: /" + path);
        if (!isMadeAhead && !m_run.retry(m_connection, [&] { return m_connection.makeDir(path); }))
            return fail("*** Failed to create directory: /" + path, m_connection.failureReason());
    }
    snapshot.set(snapshot.msecs(), 0, true);
    return true;
}

bool FileOperations::removeDirectory(const QString &path, FileSnapshot &snapshot)
{
    m_path = path;
    if (m_run.existsDir(m_connection, path) != false) {
        m_run.writeLog("Removing directory: /" + path);
        if (!m_run.retry(m_connection, [&] { return m_connection.removeDir(path); }))
            return fail("*** Failed to remove directory: /" + path, m_connection.failureReason());
    }
    snapshot = {};
    return true;
}

// Only the date is news, and nothing depends on it, so a question that fails is no harm.
void FileOperations::refreshDirectory(const QString &path, FileSnapshot &snapshot)
{
    const auto info = m_connection.fileInfo(path);
    if (info && info->isDir())
        snapshot.setFrom(*info);
}

bool FileOperations::moveToHistory(const QString &path, FileSnapshot &snapshot)
{
    m_path = path;
    m_run.writeLog("Moving file: /" + path + " to history.");
    const auto info = m_run.fileInfo(m_connection, path);
    if (!info)
        return fail(unreadableLine(path), m_connection.failureReason());

    if (info->isFile()) {
        if (!isVersion(*info, snapshot))
            return fail("*** File has changed since it was scanned: /" + path);
        const QString versionPath = m_historyPrefix + path;
        const QString parent = IConnection::getParent(versionPath);
        if (!m_run.retry(m_connection, [&] { return m_connection.makePath(parent); }))
            return fail("*** Failed to create history path: /" + parent,
                        m_connection.failureReason());
        if (m_run.isCancelled())
            return false;
        if (!rename(path, versionPath))
            return fail("*** Failed to move file: /" + path + " to history: /" + versionPath,
                        m_connection.failureReason());
    }
    snapshot = {};
    return true;
}

bool FileOperations::copyFile(const Origin &from, const QString &path, FileSnapshot &snapshot)
{
    m_path = path;
    m_run.writeLog(copyingLine(from, path));
    auto ahead = m_renamedAhead.extract(path);
    if (m_run.isCancelled() && ahead.empty())
        return false;
    removeLeftovers();
    const Moved transfer = ahead.empty() ? takeMoved(from.path, path, true)
                                         : Moved{std::move(ahead.mapped().ticket), {}};
    // The rename replaces nothing, so asking first only saves a copy in vain. For a small file the
    // question would cost more than it can save, and bytes that have moved were asked for first.
    const MovedCopy *moved = transfer.copy();
    if (!moved && from.expectedSize > copyBlockSize && !checkNameIsFree(path))
        return false;

    const bool isInPlace = !ahead.empty() && ahead.mapped().isRenamed;
    if (receive(from, moved) && (isInPlace || putInPlace(path)))
        return recordCopy(path, snapshot);
    removePartialCopy();
    return false;
}

// Each rename would wait for its answer from afar, and these go together. What follows each of them
// is done in copyFile() as if it had renamed the file itself: its log, its snapshot, and another
// try where the rename failed.
void FileOperations::renameAhead(const QList<IConnection::Rename> &copies)
{
    if (!m_transfers || copies.size() < 2 || !m_renamedAhead.empty())
        return;
    QList<IConnection::Rename> renames;
    bool needsFlush = false;
    for (const auto &[originPath, path] : copies) {
        auto ticket = takeMoved(originPath, path, renames.isEmpty()).ticket;
        const MovedCopy *moved = ticket ? ticket->moved() : nullptr;
        if (ticket)
            m_renamedAhead.emplace(path, RenamedAhead{std::move(ticket), false});
        if (!moved || !moved->isWhole)
            break;
        renames.append({moved->partialCopy, path});
        needsFlush |= !isOnDisk(*moved);
    }
    if (renames.size() < 2 || (needsFlush && !flushCopies()))
        return;
    const QList<bool> results = m_connection.renameFiles(renames);
    for (qsizetype i = 0; i < renames.size(); ++i)
        m_renamedAhead.at(renames[i].second).isRenamed = results[i];
}

bool FileOperations::isRenamedAhead(const QString &path) const
{
    const auto found = m_renamedAhead.find(path);
    return found != m_renamedAhead.end() && found->second.isRenamed;
}

bool FileOperations::checkNameIsFree(const QString &path)
{
    const auto info = m_run.fileInfo(m_connection, path);
    if (!info)
        return fail(unreadableLine(path));
    if (info->exists())
        return failFile("*** Failed target exists");
    return true;
}

// The old file moves only once its replacement is complete, so a crash leaves one of them whole.
bool FileOperations::overwriteFile(const Origin &from, const QString &path, FileSnapshot &snapshot)
{
    m_path = path;
    m_run.writeLog("Overwriting file: /" + path + " with: /" + from.path);
    if (from.isDestination)
        return fail("*** Overwriting file with itself: /" + from.path);
    m_run.writeLog(copyingLine(from, path));
    if (m_run.isCancelled())
        return false;
    removeLeftovers();
    const FileSnapshot old = snapshot;
    const Moved transfer = takeMoved(from.path, path, true);
    if (receive(from, transfer.copy()) && moveToHistory(path, snapshot)) {
        if (putInPlace(path))
            return recordCopy(path, snapshot);
        // The partial copy then stays, to tell the next run that nobody deleted the file.
        if (!rename(m_historyPrefix + path, path))
            return fail("*** Failed to move file back from history: /" + path,
                        m_connection.failureReason());
        snapshot = old;
    }
    removePartialCopy();
    return false;
}

// The runs of a task take turns, so its partial copies are leftovers as long as this one has made
// none. What the runs of other tasks are working on stays. A location that no copy goes to keeps
// them, which costs nothing but their room.
void FileOperations::removeLeftovers()
{
    if (std::exchange(m_hasRemovedLeftovers, true))
        return;
    if (!m_leftovers) {
        removePartialCopies();
        return;
    }
    for (const QString &path : std::as_const(*m_leftovers))
        std::ignore = m_connection.removeFile(path);
}

void FileOperations::removeFoundLeftovers()
{
    if (m_leftovers && !m_leftovers->isEmpty())
        removeLeftovers();
}

void FileOperations::removePartialCopies()
{
    const auto names = m_connection.listDir({}, FileInfo::FileEntry);
    for (const QString &name : names.value_or(QStringList())) {
        if (Reserved::isPartialCopyOf(name, m_taskId))
            std::ignore = m_connection.removeFile(name);
    }
}

void FileOperations::removePartialCopy()
{
    std::ignore = m_connection.removeFile(m_latestCopy);
}

/// The bytes of the copy, if they are moving beside the run: once they have moved, or, unless it
/// `waits`, only if they have already. A worker's partial copy stays the copy's as long as the
/// result lives, and this connection hears of it, since another one made it.
FileOperations::Moved FileOperations::takeMoved(const QString &originPath, const QString &path,
                                                bool waits)
{
    if (m_batch)
        return {nullptr, m_batch->take(m_side, originPath, path)};
    if (!m_transfers)
        return {};
    auto ticket = waits ? m_transfers->take(m_side, originPath, path, m_progress)
                        : m_transfers->takeIfMoved(m_side, originPath, path);
    if (const MovedCopy *moved = ticket ? ticket->moved() : nullptr)
        m_connection.noteFileChange(moved->partialCopy, true);
    return {std::move(ticket), std::nullopt};
}

/// Copies a file to a partial copy, unless its bytes have moved already.
bool FileOperations::receive(const Origin &from, const MovedCopy *moved)
{
    if (!moved)
        return transferHere(from);
    m_latestCopy = moved->partialCopy;
    m_written = moved->written;
    m_isLatestOnDisk = isOnDisk(*moved);
    if (moved->isWhole)
        return true;
    if (m_run.isCancelled())
        return failTorn();
    // Bytes that were lost on their way move once more here, where a location that is lost is tried
    // again as the settings say. What they left goes once the location is back.
    const QString torn = m_latestCopy;
    const bool ok = transferHere(from);
    std::ignore = m_connection.removeFile(torn);
    return ok;
}

// On a disk the copy lies beside its file; on a server the root keeps the run's one partial copy,
// as the transfers' own do.
QString FileOperations::ownPartialCopy() const
{
    return Reserved::partialCopy(m_taskId, 0, m_connection.defersWrites() ? m_path : QString());
}

bool FileOperations::transferHere(const Origin &from)
{
    m_latestCopy = ownPartialCopy();
    m_isLatestOnDisk = false;
    Transfer transfer(from.connection, from.path, m_connection, m_latestCopy);
    const auto recover = [this](IConnection &connection) { return m_run.reconnect(connection); };
    const auto goOn = [this](qint64 done, qint64 size) {
        m_progress(done, size);
        return !m_run.isCancelled();
    };
    const Transfer::Outcome outcome = transfer.run(recover, goOn);
    m_written = transfer.written();
    switch (outcome) {
    case Transfer::SourceMissing:
        return failFile("*** Failed source not found");
    case Transfer::SourceLost:
        return failFile("*** Failed connection lost", transfer.reason());
    case Transfer::SourceUnreadable:
        return failFile("*** Failed cannot read source file", transfer.reason());
    case Transfer::TargetUnwritable:
        return failFile("*** Failed cannot write to target", transfer.reason());
    case Transfer::Torn:
        return failTorn(transfer.reason());
    case Transfer::Whole:
        return true;
    }
    Q_UNREACHABLE();
    return false;
}

bool FileOperations::failTorn(const QString &reason)
{
    std::ignore = m_run.reconnect(m_connection);
    return failFile("*** Failed to copy file", reason);
}

bool FileOperations::isOnDisk(const MovedCopy &moved) const
{
    return moved.isOnDisk || moved.sequence <= m_flushedMoves || !m_connection.defersWrites();
}

// A copy that took its name before its bytes were on the disk could be empty after a power cut,
// and the next run would take that for the newest version.
bool FileOperations::flushCopies()
{
    const quint64 moves = m_transfers ? m_transfers->movedCount() : 0;
    if (!m_connection.flush())
        return failFile("*** Failed to write the copied files to the disk",
                        m_connection.failureReason());
    m_flushedMoves = moves;
    return true;
}

bool FileOperations::putInPlace(const QString &path)
{
    if (!m_isLatestOnDisk && m_connection.defersWrites() && !flushCopies())
        return false;
    if (rename(m_latestCopy, path))
        return true;
    const QString reason = m_connection.failureReason();
    // A name that another has taken meanwhile has a line of its own.
    if (!checkNameIsFree(path))
        return false;
    return failFile("*** Failed to copy file", reason);
}

bool FileOperations::recordCopy(const QString &path, FileSnapshot &snapshot)
{
    const auto info = m_written ? m_written : m_run.fileInfo(m_connection, path);
    if (info && info->isFile()) {
        snapshot.setFrom(*info);
        return true;
    }
    snapshot = {};
    return fail(unreadableLine(path));
}

bool FileOperations::rename(const QString &from, const QString &to)
{
    if (m_run.retry(m_connection, [&] { return m_connection.renameFile(from, to); }))
        return true;
    // A server may have done it just before its answer was lost.
    const auto left = m_connection.fileInfo(from);
    return left && !left->exists() && m_connection.fileInfo(to).value_or(FileInfo()).isFile();
}

bool FileOperations::fail(const QString &line, const QString &reason)
{
    const QString told = reason.isEmpty() ? line : line + " (" + reason + ')';
    m_run.writeLog(told);
    m_run.noteFailure(told);
    return false;
}

bool FileOperations::failFile(const QString &line, const QString &reason)
{
    return fail(line + ": /" + m_path, reason);
}
