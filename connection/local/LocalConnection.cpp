#include "connection/local/LocalConnection.h"

#include "connection/local/LocalFileStream.h"

#include <QFile>

#include <cstring>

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
    FileInfo info(std::move(name), type, status.size, status.msecsSinceEpoch);
    info.setPermissions(status.permissions);
    return info;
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
    m_recent = {};
    m_isRootUnflushed = false;
    m_notedFolder = {};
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

void LocalConnection::setBusy(bool busy)
{
    m_isBusy = busy;
    m_recent = {};
}

bool LocalConnection::flush()
{
    m_isRootUnflushed = false;
    m_notedFolder = {};
    bool ok = true;
    for (const auto &[device, folder] : std::exchange(m_unflushed, {}))
        ok &= noted(::syncfs(folder.get()) == 0);
    return ok;
}

IConnection::Flush LocalConnection::detachedFlush()
{
    auto folders = std::make_shared<std::vector<FileDescriptor>>();
    for (const auto &[device, folder] : m_unflushed)
        folders->emplace_back(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    return [folders] {
        return std::ranges::all_of(*folders, [](const FileDescriptor &folder) {
            return folder && ::syncfs(folder.get()) == 0;
        });
    };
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
    return listFolder(path, [this](const QString &entry) { return locate(entry); });
}

// The lister keeps the root open, so that it lists what the connection had connected to.
IConnection::Lister LocalConnection::doDetachedLister()
{
    return [root = m_root](const QString &path) {
        return listFolder(
            path, [&root](const QString &entry) { return FolderEntry::below(root, entry); });
    };
}

// A move to another file system that was cut off leaves its file, which only a listing finds.
std::optional<QList<FileInfo>>
LocalConnection::listFolder(const QString &path,
                            const std::function<FolderEntry(const QString &)> &locate)
{
    QList<FileInfo> entries;
    QStringList leftovers;
    const bool listed = locate(path).list([&](QString name, const FolderEntry::Status &status) {
        if (status.kind == FolderEntry::File && FolderEntry::isMovingFileName(name))
            leftovers.append(name);
        entries.append(toFileInfo(std::move(name), status));
        return true;
    });
    for (const QString &name : std::as_const(leftovers)) {
        if (locate(path.isEmpty() ? name : path + '/' + name).removeIfAbandoned())
            entries.removeIf([&name](const FileInfo &entry) { return entry.fileName() == name; });
    }
    return listed ? std::optional(std::move(entries)) : std::nullopt;
}

std::unique_ptr<IFileStream> LocalConnection::doOpenRead(const QString &path)
{
    return noted(streamOver(locate(path).openForReading()));
}

std::unique_ptr<IFileStream> LocalConnection::doOpenWrite(const QString &path,
                                                          const WriteOptions &options)
{
    const FolderEntry entry = locate(path);
    if (!noteWrite(entry))
        return nullptr;
    // The system's mask for new files still applies, so a copy can only be more private.
    constexpr uint anyone = 0666;
    const uint permissions = options.permissions.value_or(anyone);
    return noted(streamOver(options.exclusive ? entry.createFile(permissions)
                                              : entry.openForWriting(permissions)));
}

bool LocalConnection::doRenameFile(const QString &fromPath, const QString &toPath)
{
    // A move to another file system flushes what it writes there by itself.
    const FolderEntry from = locate(fromPath);
    return noted(noteWrite(from) && from.renameFile(locate(toPath)));
}

bool LocalConnection::doReplaceFile(const QString &fromPath, const QString &toPath)
{
    const FolderEntry from = locate(fromPath);
    return noted(noteWrite(from) && from.replaceFile(locate(toPath)));
}

bool LocalConnection::doRemoveFile(const QString &path)
{
    return noted(locate(path).removeFile());
}

bool LocalConnection::doMakeDir(const QString &path)
{
    const FolderEntry entry = locate(path);
    return noted(noteWrite(entry) && entry.makeFolder());
}

bool LocalConnection::doRemoveDir(const QString &path)
{
    const bool removed = noted(locate(path).removeFolder());
    m_recent = {};
    return removed;
}

bool LocalConnection::noted(bool succeeded)
{
    if (!succeeded)
        setFailureReason(QString::fromLocal8Bit(::strerror(errno)));
    return succeeded;
}

std::unique_ptr<IFileStream> LocalConnection::noted(std::unique_ptr<IFileStream> stream)
{
    std::ignore = noted(stream != nullptr);
    return stream;
}

// A file that another connection has written waits for this one's flush too.
void LocalConnection::doNoteFileChange(const QString &path, bool exists)
{
    if (exists)
        std::ignore = noteWrite(locate(path));
}

// Opening a folder anew for each call is a fifth of the time of copying small files. It is reused
// for no longer than the scheduler may take anyway between the opening and the use.
FolderEntry LocalConnection::locate(const QString &path)
{
    constexpr std::chrono::milliseconds reuseTime(1);
    const qsizetype slash = path.lastIndexOf('/');
    if (!m_isBusy || slash < 0)
        return FolderEntry::below(m_root, path);
    if (QStringView(path).first(slash) == m_recent.path && !m_recent.expiry.hasExpired())
        return m_recent.entry.sibling(path.sliced(slash + 1));

    const QDeadlineTimer expiry(reuseTime, Qt::PreciseTimer);
    const FolderEntry entry = FolderEntry::below(m_root, path);
    if (entry.parent() >= 0)
        m_recent = {path.first(slash), entry, expiry};
    return entry;
}

bool LocalConnection::noteWrite(const FolderEntry &entry)
{
    const bool isInRoot = entry.parent() == m_root->get();
    if ((isInRoot && m_isRootUnflushed) || entry.sharesFolderWith(m_notedFolder))
        return true;
    struct stat status = {};
    if (::fstat(entry.parent(), &status) != 0)
        return false;
    FileDescriptor &folder = m_unflushed[status.st_dev];
    if (!folder)
        folder = FileDescriptor(::openat(entry.parent(), ".", folderFlags));
    m_isRootUnflushed |= isInRoot && folder;
    if (folder)
        m_notedFolder = entry;
    return bool(folder);
}
