#include "connection/local/LocalConnection.h"

#include "connection/local/LocalFileStream.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using Brackwin::FileInfo;

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

FileInfo toFileInfo(QString name, const FolderEntry::Status &status)
{
    if (status.kind != FolderEntry::File && status.kind != FolderEntry::Folder)
        return {};
    const auto type = status.kind == FolderEntry::Folder ? FileInfo::DirEntry : FileInfo::FileEntry;
    return {std::move(name), type, status.size, status.msecsSinceEpoch};
}

/// A folder that was deleted while open reads as empty instead of failing.
bool isLinked(int folder)
{
    struct stat status = {};
    return ::fstat(folder, &status) == 0 && status.st_nlink > 0;
}

bool isMountPoint(const FileDescriptor &folder)
{
    struct statx status = {};
    return ::statx(folder.get(), "", AT_EMPTY_PATH, 0, &status) == 0
           && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

std::unique_ptr<IFileStream> streamOver(FileDescriptor file)
{
    return file ? std::make_unique<LocalFileStream>(std::move(file)) : nullptr;
}

} // namespace

LocalConnection::LocalConnection(QString rootPath)
    : m_rootPath(std::move(rootPath))
{}

IConnection::ConnectResult LocalConnection::connect()
{
    disconnect();
    FileDescriptor root(::open(QFile::encodeName(m_rootPath).constData(), folderFlags));
    if (!root)
        return ConnectUnreachable;

    // A drive and the folder that it is mounted on are two places. What a run has seen in the one
    // must not be recorded in the other, where the next run would take it all for deleted.
    const bool mounted = isMountPoint(root);
    if (m_isMountPoint.value_or(mounted) != mounted)
        return ConnectUnreachable;
    m_isMountPoint = mounted;
    m_root = std::make_shared<FileDescriptor>(std::move(root));
    return ConnectOk;
}

void LocalConnection::disconnect()
{
    m_root = std::make_shared<FileDescriptor>();
}

bool LocalConnection::isConnected()
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(m_root->get(), &held) == 0
           && ::stat(QFile::encodeName(m_rootPath).constData(), &named) == 0
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool LocalConnection::flush()
{
    bool ok = true;
    for (const auto &[device, folder] : std::exchange(m_unflushed, {}))
        ok &= ::syncfs(folder.get()) == 0;
    return ok;
}

std::optional<FileInfo> LocalConnection::doFileInfo(const QString &path)
{
    const auto status = locate(path).status();
    if (!status || (status->kind == FolderEntry::Absent && !isLinked(m_root->get())))
        return std::nullopt;
    return toFileInfo({}, *status);
}

std::optional<QList<FileInfo>> LocalConnection::doInfoDir(const QString &path)
{
    QList<FileInfo> entries;
    const bool listed = locate(path).list([&](QString name, const FolderEntry::Status &status) {
        entries.append(toFileInfo(std::move(name), status));
        return true;
    });
    return listed ? std::optional(std::move(entries)) : std::nullopt;
}

std::unique_ptr<IFileStream> LocalConnection::doOpenRead(const QString &path)
{
    return streamOver(locate(path).openForReading());
}

std::unique_ptr<IFileStream> LocalConnection::doOpenWrite(const QString &path)
{
    const FolderEntry entry = locate(path);
    return noteWrite(entry) ? streamOver(entry.openForWriting()) : nullptr;
}

bool LocalConnection::doRenameFile(const QString &fromPath, const QString &toPath)
{
    const FolderEntry to = locate(toPath);
    return noteWrite(to) && locate(fromPath).renameFile(to);
}

bool LocalConnection::doRemoveFile(const QString &path)
{
    return locate(path).removeFile();
}

bool LocalConnection::doMakeDir(const QString &path)
{
    const FolderEntry entry = locate(path);
    return noteWrite(entry) && entry.makeFolder();
}

bool LocalConnection::doRemoveDir(const QString &path)
{
    return locate(path).removeFolder();
}

bool LocalConnection::noteWrite(const FolderEntry &entry)
{
    struct stat status = {};
    if (::fstat(entry.parent(), &status) != 0)
        return false;
    FileDescriptor &folder = m_unflushed[status.st_dev];
    if (!folder)
        folder = FileDescriptor(::openat(entry.parent(), ".", folderFlags));
    return bool(folder);
}
