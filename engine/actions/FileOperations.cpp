#include "engine/actions/FileOperations.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"
#include "engine/StreamCopy.h"

using Brackwin::FileInfo;

namespace {

std::unique_ptr<IFileStream> validOrNull(std::unique_ptr<IFileStream> stream)
{
    return stream->isValid() ? std::move(stream) : nullptr;
}

QString copyingLine(const FileOperations::Origin &from, const QString &path)
{
    return "Copying: /" + from.path + " to: /" + path;
}

QString unreadableLine(const QString &path)
{
    return "*** Failed to read file information: /" + path;
}

} // namespace

FileOperations::FileOperations(const Place &place, const QString &stamp, RunContext &run,
                               Progress progress)
    : m_connection(place.connection)
    , m_taskId(place.taskId)
    , m_partialCopy(Reserved::partialCopy(place.taskId))
    , m_historyPrefix(Reserved::versioningFolder + '/' + stamp + '/')
    , m_run(run)
    , m_progress(std::move(progress))
{}

bool FileOperations::createDirectory(const QString &path, FileSnapshot &snapshot)
{
    if (m_run.existsDir(m_connection, path) != true) {
        m_run.writeLog("Creating directory: /" + path);
        if (!m_run.retry(m_connection, [&] { return m_connection.makeDir(path); }))
            return fail("*** Failed to create directory: /" + path);
    }
    snapshot.set(snapshot.msecs(), 0, true);
    return true;
}

bool FileOperations::removeDirectory(const QString &path, FileSnapshot &snapshot)
{
    if (m_run.existsDir(m_connection, path) != false) {
        m_run.writeLog("Removing directory: /" + path);
        if (!m_run.retry(m_connection, [&] { return m_connection.removeDir(path); }))
            return fail("*** Failed to remove directory: /" + path);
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
    m_run.writeLog("Moving file: /" + path + " to history.");
    const auto info = m_run.fileInfo(m_connection, path);
    if (!info)
        return fail(unreadableLine(path));

    if (info->isFile()) {
        if (!isVersion(*info, snapshot))
            return fail("*** File has changed since it was scanned: /" + path);
        const QString versionPath = m_historyPrefix + path;
        const QString parent = IConnection::getParent(versionPath);
        if (!m_run.retry(m_connection, [&] { return m_connection.makePath(parent); }))
            return fail("*** Failed to create history path: /" + parent);
        if (m_run.isCancelled())
            return false;
        if (!rename(path, versionPath))
            return fail("*** Failed to move file: /" + path + " to history: /" + versionPath);
    }
    snapshot = {};
    return true;
}

bool FileOperations::copyFile(const Origin &from, const QString &path, FileSnapshot &snapshot)
{
    m_run.writeLog(copyingLine(from, path));
    if (m_run.isCancelled())
        return false;
    removeLeftovers();
    // The rename replaces nothing, so asking first only saves a copy in vain. For a small file the
    // question would cost more than it can save.
    if (from.expectedSize > copyBlockSize && !checkNameIsFree(path))
        return false;

    if (receive(from) && putInPlace(path))
        return recordCopy(path, snapshot);
    removePartialCopy();
    return false;
}

bool FileOperations::checkNameIsFree(const QString &path)
{
    const auto info = m_run.fileInfo(m_connection, path);
    if (!info)
        return fail(unreadableLine(path));
    return !info->exists() || fail("*** Failed target exists");
}

// The old file moves only once its replacement is complete, so a crash leaves one of them whole.
bool FileOperations::overwriteFile(const Origin &from, const QString &path, FileSnapshot &snapshot)
{
    m_run.writeLog("Overwriting file: /" + path + " with: /" + from.path);
    if (from.isDestination)
        return fail("*** Overwriting file with itself: /" + from.path);
    m_run.writeLog(copyingLine(from, path));
    if (m_run.isCancelled())
        return false;
    removeLeftovers();
    const FileSnapshot old = snapshot;
    if (receive(from) && moveToHistory(path, snapshot)) {
        if (putInPlace(path))
            return recordCopy(path, snapshot);
        // The partial copy then stays, to tell the next run that nobody deleted the file.
        if (!rename(m_historyPrefix + path, path))
            return fail("*** Failed to move file back from history: /" + path);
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
    const auto names = m_connection.listDir({}, FileInfo::FileEntry);
    for (const QString &name : names.value_or(QStringList())) {
        if (Reserved::isPartialCopyOf(name, m_taskId))
            std::ignore = m_connection.removeFile(name);
    }
}

// Created exclusively, the copy cannot be anyone else's file, nor a link to one.
std::unique_ptr<IFileStream> FileOperations::createPartialCopy(std::optional<uint> permissions)
{
    const IConnection::WriteOptions options{.exclusive = true, .permissions = permissions};
    if (auto stream = validOrNull(m_connection.openWrite(m_partialCopy, options)))
        return stream;
    // The name is this run's own, and may still hold what an earlier copy of it has left.
    if (!m_connection.removeFile(m_partialCopy))
        return nullptr;
    return validOrNull(m_connection.openWrite(m_partialCopy, options));
}

void FileOperations::removePartialCopy()
{
    std::ignore = m_connection.removeFile(m_partialCopy);
}

/// Copies a file to the name of the partial copy.
bool FileOperations::receive(const Origin &from)
{
    const auto original = m_run.retry(from.connection, [&] {
        const auto info = from.connection.fileInfo(from.path);
        return info && info->isFile() ? info : std::nullopt;
    });
    if (!original)
        return fail("*** Failed source not found");
    auto reader = m_run.retry(from.connection,
                              [&] { return validOrNull(from.connection.openRead(from.path)); });
    if (!reader)
        return fail("*** Failed cannot read source file");
    auto writer =
        m_run.retry(m_connection, [&] { return createPartialCopy(original->permissions()); });
    if (!writer)
        return fail("*** Failed cannot write to target");

    const bool complete = transfer(*reader, *writer, original->size());
    reader.reset();
    writer.reset();
    if (complete && isUnchanged(from, *original))
        return true;
    std::ignore = m_run.reconnect(m_connection);
    return fail("*** Failed to copy file");
}

bool FileOperations::transfer(IFileStream &reader, IFileStream &writer, qint64 size)
{
    const auto copied = copyBlocks(reader, writer, [&](qint64 done) {
        m_progress(done, size);
        return done <= size && !m_run.isCancelled();
    });
    const bool complete = copied == size && writer.close() && reader.close();
    m_written = complete ? writer.closedInfo() : std::nullopt;
    return complete;
}

// An edit between two blocks would give a mixture of two versions, even at the same size.
bool FileOperations::isUnchanged(const Origin &from, const FileInfo &before)
{
    if (before.size() <= copyBlockSize)
        return true;
    const auto after = m_run.fileInfo(from.connection, from.path);
    return after && isVersion(*after, FileSnapshot(before));
}

bool FileOperations::putInPlace(const QString &path)
{
    return rename(m_partialCopy, path)
           || (checkNameIsFree(path) && fail("*** Failed to copy file"));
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

bool FileOperations::fail(const QString &message)
{
    m_run.writeLog(message);
    return false;
}
