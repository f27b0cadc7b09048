#include "engine/run/HistoryStore.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"
#include "engine/StreamCopy.h"
#include "engine/history/HistoryFile.h"
#include "platform/Folders.h"

#include <QFileInfo>

namespace {

QString compressed(const QString &path)
{
    return path + ".gz";
}

bool removeWorkingCopy(const QString &path)
{
    QFile::remove(compressed(path));
    return QFile::remove(path) || !QFile::exists(path);
}

} // namespace

HistoryStore::HistoryStore(IConnection &connection, const QString &workingName, OwnHistory own,
                           std::shared_ptr<NameArena> names, RunContext &run, Progress progress)
    : m_connection(connection)
    , m_own(std::move(own))
    , m_names(std::move(names))
    , m_run(run)
    , m_progress(std::move(progress))
{
    if (const auto folder = Folders::temporary())
        m_workingPath = *folder + '/' + workingName;
}

bool HistoryStore::downloadHistory()
{
    if (m_workingPath.isEmpty()) {
        m_run.writeLog("*** Failed to make a private temporary folder");
        return false;
    }
    const auto infos =
        m_connection.fileInfos({Reserved::historyFile, Reserved::pendingHistoryFile});
    m_hadHistory = infos[0] && infos[0]->exists();
    return download(Reserved::historyFile, infos[0], m_workingPath)
           && download(Reserved::pendingHistoryFile, infos[1], pendingPath());
}

bool HistoryStore::read()
{
    const bool ok =
        load(compressed(m_workingPath), m_current) && load(compressed(pendingPath()), m_pending);
    const QString current = compressed(m_workingPath);
    const auto sent = m_current ? m_own.sentMsecs(current) : std::nullopt;
    m_isCurrentOwn = sent.has_value();
    if (sent)
        m_connection.noteWriteTime(Reserved::historyFile, QFileInfo(current).size(), *sent);
    m_isPendingOwn = m_pending && m_own.isOwn(compressed(pendingPath()));
    removeWorkingCopy(pendingPath());
    return ok;
}

// A history without a step is no history. Where none was downloaded, there is none to read.
bool HistoryStore::load(const QString &path, std::unique_ptr<FileNode> &root) const
{
    root.reset();
    if (!QFile::exists(path))
        return true;
    const auto result = HistoryFile::read(path, m_names, HistoryFile::Encoding::Gzip, root);
    if (root && root->snapshotCount() == 0)
        root.reset();
    if (result == HistoryFile::Result::Failed)
        m_run.writeLog("*** Failed to read the downloaded history: " + path);
    return result != HistoryFile::Result::Failed;
}

std::unique_ptr<FileNode> HistoryStore::emptyTree() const
{
    return std::make_unique<FileNode>(m_names);
}

void HistoryStore::trust()
{
    m_isCurrentOwn = m_current != nullptr;
    m_isPendingOwn = m_pending != nullptr;
}

QList<qint64> HistoryStore::lastDates() const
{
    QList<qint64> dates;
    if (m_isCurrentOwn)
        dates.append(m_current->lastSnapshot().msecs());
    if (m_isPendingOwn)
        dates.append(m_pending->lastSnapshot().msecs());
    return dates;
}

std::unique_ptr<FileNode> HistoryStore::take(const QList<qint64> &otherSideDates, bool mayStandIn)
{
    const bool hadHistory = hasHistory();
    auto current = m_isCurrentOwn ? std::move(m_current) : nullptr;
    auto pending = m_isPendingOwn ? std::move(m_pending) : nullptr;
    m_current.reset();
    m_pending.reset();
    m_adoptedPending =
        pending && (!current || otherSideDates.contains(pending->lastSnapshot().msecs()));
    if (m_adoptedPending)
        return pending;
    if (current)
        return current;
    return hadHistory && mayStandIn ? takeKeptCopy() : emptyTree();
}

// What another task has written there since says nothing of what this one has seen. A location
// that holds no history at all has lost it, or is not the one that it was: there the kept copy
// would name files that are not there, as if they had been deleted. So would it where the
// history there is an older one of the task's own, as in a folder that the user has brought back
// from elsewhere: a run that deletes on the side must then do without a sync point.
std::unique_ptr<FileNode> HistoryStore::takeKeptCopy()
{
    const auto copy = m_own.copy();
    std::unique_ptr<FileNode> kept;
    if (copy)
        std::ignore = load(*copy, kept);
    return kept ? std::move(kept) : emptyTree();
}

bool HistoryStore::saveLocally(const FileNode &root)
{
    return removeWorkingCopy(m_workingPath)
           && HistoryFile::write(compressed(m_workingPath), root, HistoryFile::Encoding::Gzip)
           && m_own.keepPending(compressed(m_workingPath));
}

bool HistoryStore::uploadHistory()
{
    // An adopted history may be the only one, and must not be written over.
    if (m_adoptedPending && !replace())
        return false;
    m_adoptedPending = false;
    m_hasSentPending = send(compressed(m_workingPath));
    m_isPendingKept = m_hasSentPending;
    if (m_hasSentPending)
        return true;
    std::ignore = m_connection.removeFile(Reserved::pendingHistoryFile);
    return false;
}

bool HistoryStore::replace()
{
    // What this store has just sent is there whole; only after an attempt is that in doubt.
    const bool isFirstAttempt = std::exchange(m_hasSentPending, false);
    if (!isFirstAttempt) {
        const auto pending = m_connection.fileInfo(Reserved::pendingHistoryFile);
        if (!pending)
            return false;
        // An earlier attempt went through although its answer was lost.
        if (!pending->exists()) {
            const auto current = m_connection.fileInfo(Reserved::historyFile);
            return current && current->isFile() && noteInPlace();
        }
    }
    if (!putPendingInPlace(isFirstAttempt) || !noteInPlace())
        return false;
    m_connection.hideFile(Reserved::historyFile);
    return true;
}

// Where the location can, the new history replaces the old one in one step, so that a cut leaves
// one of them. Elsewhere the history that the run found is removed without a look first, and where
// it found none, none is looked for: only a step that fails asks what is there.
bool HistoryStore::putPendingInPlace(bool isFirstAttempt)
{
    if (m_connection.canReplaceFiles())
        return m_connection.replaceFile(Reserved::pendingHistoryFile, Reserved::historyFile);
    bool isCleared = false;
    if (isFirstAttempt)
        isCleared = !m_hadHistory || m_connection.removeFile(Reserved::historyFile);
    if (!isCleared && !removeCurrentIfThere())
        return false;
    return m_connection.renameFile(Reserved::pendingHistoryFile, Reserved::historyFile);
}

// The pending history has taken the old one's place.
bool HistoryStore::noteInPlace()
{
    m_hadHistory = true;
    if (std::exchange(m_isPendingKept, false))
        m_own.commit();
    return true;
}

bool HistoryStore::removeCurrentIfThere()
{
    const auto current = m_connection.fileInfo(Reserved::historyFile);
    return current && (!current->exists() || m_connection.removeFile(Reserved::historyFile));
}

bool HistoryStore::download(const QString &name, const std::optional<Brackwin::FileInfo> &info,
                            const QString &path)
{
    if (!removeWorkingCopy(path) || !info)
        return false;
    if (!info->exists())
        return true;

    const auto stream = m_connection.openRead(name);
    QFile file(compressed(path));
    if (!stream->isValid() || !file.open(QFile::WriteOnly))
        return false;
    const auto received = copyBlocks(*stream, file, [&](qint64 done) {
        m_progress(done, info->size());
        return done <= info->size() && !m_run.isCancelled();
    });
    m_progress(0, 1);
    return received == info->size() && stream->close() && file.flush() && !m_run.isCancelled();
}

// A stopped run still saves its history, so this does not look at the cancel flag.
bool HistoryStore::send(const QString &path)
{
    QFile file(path);
    const auto stream = m_connection.openWrite(Reserved::pendingHistoryFile);
    if (!stream->isValid() || !file.open(QFile::ReadOnly))
        return false;
    const qint64 size = file.size();
    const auto sent = copyBlocks(file, *stream, [&](qint64 done) {
        m_progress(done, size);
        return true;
    });
    m_progress(0, 1);
    return sent == size && stream->sync() && stream->close();
}
