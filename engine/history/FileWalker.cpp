#include "engine/history/FileWalker.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"
#include "engine/history/FileNode.h"
#include "engine/history/ListingPrefetch.h"

using Brackwin::FileInfo;

namespace {

/// A local listing is mostly the kernel's lookup of each name, which takes a core of its own.
constexpr int prefetchThreads = 4;

} // namespace

FileWalker::FileWalker(IConnection &connection, FileNode &root, const QStringList &filters,
                       RunContext &run)
    : m_connection(connection)
    , m_root(root)
    , m_run(run)
{
    for (const QString &filter : filters) {
        if (filter.startsWith('/'))
            m_skipPaths.insert(filter.mid(1));
    }
}

FileWalker::~FileWalker() = default;

bool FileWalker::standardWalk(const QDateTime &walkTime)
{
    m_run.writeLog("Applying standard walk");
    if (IConnection::Lister lister = m_connection.detachedLister()) {
        m_prefetch = std::make_unique<ListingPrefetch>(
            std::move(lister), [this](const QString &path) { return isWalked(path); },
            prefetchThreads, m_run.cancelFlag());
    }
    const bool ok = walk(walkTime);
    m_prefetch.reset();
    return ok;
}

bool FileWalker::quickWalk(const QDateTime &walkTime, int fromIndex)
{
    m_run.writeLog("Applying quick walk");
    m_root.addStep(FileSnapshot::step(walkTime));
    m_root.copyForward(fromIndex);
    return !m_run.isCancelled();
}

bool FileWalker::realtimeWalk(const QDateTime &walkTime, const ChangedFolderSet &changed)
{
    m_changedFolders = changed;
    return walk(walkTime);
}

bool FileWalker::walk(const QDateTime &walkTime)
{
    m_previousStep = m_root.snapshotCount() - 1;
    m_root.addStep(FileSnapshot::step(walkTime));
    const bool ok = walkFolder(m_root);
    emit statusChanged({});
    return ok;
}

// The folder already holds its own snapshot of this step.
bool FileWalker::walkFolder(FileNode &folder)
{
    if (m_run.isCancelled())
        return false;
    const QString path = folder.relativePath();
    if (!needsListing(folder, path))
        return repeatFolder(folder);

    emit statusChanged(path);
    if (!m_skipPaths.contains(path))
        return listFolder(folder, path);
    repeatAllBelow(folder);
    return true;
}

bool FileWalker::listFolder(FileNode &folder, const QString &path)
{
    auto listing = takePrefetched(path);
    if (!listing) {
        listing = m_connection.infoDir(path, FileInfo::OtherEntry);
        if (!listing && !m_connection.isConnected()) {
            // The prefetch lists the root that the connection had, which may not be the one to
            // come.
            m_prefetch.reset();
            if (!m_run.reconnect(m_connection))
                return false;
            listing = m_connection.infoDir(path, FileInfo::OtherEntry);
        }
        if (listing && m_prefetch)
            m_prefetch->follow(path, *listing);
    }
    if (!listing) {
        // To take it for empty would be to delete its copy.
        m_run.writeLog("*** Failed to list directory: /" + path);
        m_unlistedFolders.append(path);
        repeatAllBelow(folder);
        return &folder != &m_root;
    }

    if (&folder == &m_root)
        m_partialCopies.emplace();
    for (const FileInfo &entry : *listing) {
        if (m_partialCopies && entry.isFile() && Reserved::isPartialCopy(entry.fileName()))
            m_partialCopies->append(entry.filePath());
    }
    listing->removeIf([](const FileInfo &entry) { return Reserved::isIgnored(entry.fileName()); });
    folder.merge(*listing);
    listing.reset();
    for (int i = 0; i < folder.dirCount(); ++i) {
        if (folder.dir(i)->lastExists() && !walkFolder(*folder.dir(i)))
            return false;
    }
    return true;
}

// A listing that the prefetch could not make is made again by the walk, which reports a failure.
std::optional<QList<FileInfo>> FileWalker::takePrefetched(const QString &path)
{
    auto prefetched = m_prefetch ? m_prefetch->take(path) : std::nullopt;
    return prefetched ? std::move(*prefetched) : std::nullopt;
}

// The same folders as walkFolder() and listFolder() list, in any thread.
bool FileWalker::isWalked(const QString &path) const
{
    return !m_skipPaths.contains(path) && !Reserved::isIgnored(path.section('/', -1));
}

// Nothing has changed in the folder itself, but something may have further down.
bool FileWalker::repeatFolder(FileNode &folder)
{
    for (int i = 0; i < folder.childCount(); ++i) {
        FileNode &child = *folder.child(i);
        child.repeatSnapshot(m_previousStep);
        if (!child.isDir() || !child.lastExists())
            repeatAllBelow(child);
        else if (!walkFolder(child))
            return false;
    }
    return true;
}

void FileWalker::repeatAllBelow(FileNode &folder) const
{
    if (m_previousStep >= 0)
        folder.copyForward(m_previousStep);
}

bool FileWalker::needsListing(const FileNode &folder, const QString &path) const
{
    return !m_changedFolders || m_changedFolders->contains(path)
           || !folder.snapshot(m_previousStep).exists();
}
