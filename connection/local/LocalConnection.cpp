#include "connection/local/LocalConnection.h"

#include "connection/local/LocalFileStream.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

using Brackwin::FileInfo;

namespace {

constexpr mode_t newFileMode = 0666;
constexpr mode_t newFolderMode = 0777;
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr char movingFileName[] = "Pellimor_Moving.tmp";

FileInfo toFileInfo(QString name, const struct stat &status)
{
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return {};
    return {std::move(name), S_ISDIR(status.st_mode) ? FileInfo::DirEntry : FileInfo::FileEntry,
            status.st_size, status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1'000'000};
}

// Qt's decoder drops a byte order mark at the start of a text, but in a name it is a character.
QString decodeName(const char *name)
{
    const QByteArrayView bytes(name);
    constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");
    if (bytes.startsWith(byteOrderMark))
        return QChar(QChar::ByteOrderMark) + decodeName(name + byteOrderMark.size());
    return QString::fromUtf8(bytes);
}

/// A folder that was deleted while open reads as empty instead of failing.
bool isLinked(int folder)
{
    struct stat status = {};
    return ::fstat(folder, &status) == 0 && status.st_nlink > 0;
}

bool isRegularFile(int folder, const char *name)
{
    struct stat status = {};
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

FileDescriptor openRegularFile(int folder, const char *name, int flags)
{
    // O_NONBLOCK keeps a named pipe from holding up the open; a regular file ignores it.
    FileDescriptor file(::openat(
        folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, newFileMode));
    struct stat status = {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return file;
}

std::unique_ptr<IFileStream> streamOver(FileDescriptor file)
{
    return file ? std::make_unique<LocalFileStream>(std::move(file)) : nullptr;
}

bool renameWithoutReplacing(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // Some network and FUSE file systems lack the flag.
    struct stat status = {};
    return ::fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
           && ::renameat(fromFolder, from, toFolder, to) == 0;
}

/// Copies the data and the date, as a rename would keep them, and waits for the disk.
bool copyDurably(const FileDescriptor &from, const FileDescriptor &to)
{
    constexpr size_t step = 1 << 30;
    ssize_t count = 0;
    do {
        count = TEMP_FAILURE_RETRY(::sendfile(to.get(), from.get(), nullptr, step));
    } while (count > 0);

    struct stat status = {};
    if (count < 0 || ::fstat(from.get(), &status) != 0)
        return false;
    const std::array times{status.st_atim, status.st_mtim};
    return ::futimens(to.get(), times.data()) == 0 && ::fsync(to.get()) == 0;
}

} // namespace

/// A name in an open folder. The folder is negative, and errno says why, when it is out of reach.
struct LocalConnection::Entry
{
    FileDescriptor ownedFolder;
    int folder = -1;
    QByteArray name;
};

LocalConnection::LocalConnection(QString rootPath)
    : m_rootPath(std::move(rootPath))
{}

IConnection::ConnectResult LocalConnection::connect()
{
    m_root = FileDescriptor(::open(QFile::encodeName(m_rootPath).constData(), folderFlags));
    return m_root ? ConnectOk : ConnectUnreachable;
}

void LocalConnection::disconnect()
{
    m_root = {};
}

bool LocalConnection::isConnected()
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(m_root.get(), &held) == 0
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
    const Entry entry = locate(path);
    struct stat status = {};
    if (entry.folder >= 0
        && ::fstatat(entry.folder, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return toFileInfo({}, status);
    if ((errno == ENOENT || errno == ENOTDIR) && isLinked(m_root.get()))
        return FileInfo();
    return std::nullopt;
}

std::optional<QList<FileInfo>> LocalConnection::doInfoDir(const QString &path)
{
    const Entry entry = locate(path);
    const FileDescriptor folder(
        ::openat(entry.folder, entry.name.constData(), folderFlags | O_NOFOLLOW));
    if (!folder)
        return std::nullopt;

    QList<FileInfo> entries;
    alignas(dirent64) std::array<char, 32768> buffer;
    while (const ssize_t filled = ::getdents64(folder.get(), buffer.data(), buffer.size())) {
        if (filled < 0)
            return std::nullopt;
        for (ssize_t offset = 0; offset < filled;) {
            const auto *record = reinterpret_cast<const dirent64 *>(buffer.data() + offset);
            offset += record->d_reclen;
            QString name = decodeName(record->d_name);
            if (name == u"." || name == u"..")
                continue;
            struct stat status = {};
            if (::fstatat(folder.get(), record->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                entries.append(toFileInfo(std::move(name), status));
            else if (errno != ENOENT)
                return std::nullopt;
        }
    }
    return entries;
}

std::unique_ptr<IFileStream> LocalConnection::doOpenRead(const QString &path)
{
    const Entry entry = locate(path);
    return streamOver(openRegularFile(entry.folder, entry.name.constData(), O_RDONLY));
}

std::unique_ptr<IFileStream> LocalConnection::doOpenWrite(const QString &path)
{
    const Entry entry = locate(path);
    if (!noteWrite(entry))
        return nullptr;
    return streamOver(
        openRegularFile(entry.folder, entry.name.constData(), O_WRONLY | O_CREAT | O_TRUNC));
}

bool LocalConnection::doRenameFile(const QString &fromPath, const QString &toPath)
{
    const Entry from = locate(fromPath);
    const Entry to = locate(toPath);
    if (!isRegularFile(from.folder, from.name.constData()) || !noteWrite(to))
        return false;
    if (renameWithoutReplacing(from.folder, from.name.constData(), to.folder, to.name.constData()))
        return true;
    return errno == EXDEV && moveToOtherFileSystem(from, to);
}

bool LocalConnection::doRemoveFile(const QString &path)
{
    const Entry entry = locate(path);
    return isRegularFile(entry.folder, entry.name.constData())
           && ::unlinkat(entry.folder, entry.name.constData(), 0) == 0;
}

bool LocalConnection::doMakeDir(const QString &path)
{
    const Entry entry = locate(path);
    return noteWrite(entry) && ::mkdirat(entry.folder, entry.name.constData(), newFolderMode) == 0;
}

bool LocalConnection::doRemoveDir(const QString &path)
{
    const Entry entry = locate(path);
    return ::unlinkat(entry.folder, entry.name.constData(), AT_REMOVEDIR) == 0;
}

LocalConnection::Entry LocalConnection::locate(const QString &path) const
{
    Entry entry{{}, m_root.get(), path.isEmpty() ? QByteArray(".") : path.toUtf8()};
    errno = EBADF;
    for (qsizetype slash = 0; entry.folder >= 0 && (slash = entry.name.indexOf('/')) >= 0;) {
        entry.name[slash] = '\0';
        entry.ownedFolder = FileDescriptor(::openat(entry.folder, entry.name.constData(),
                                                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        entry.folder = entry.ownedFolder.get();
        entry.name.remove(0, slash + 1);
    }
    return entry;
}

// The file goes from its old place only once it is whole, and on the disk, in the new one.
bool LocalConnection::moveToOtherFileSystem(const Entry &from, const Entry &to)
{
    const FileDescriptor source = openRegularFile(from.folder, from.name.constData(), O_RDONLY);
    const FileDescriptor copy =
        openRegularFile(to.folder, movingFileName, O_WRONLY | O_CREAT | O_TRUNC);
    if (!copy)
        return false;
    if (!source || !copyDurably(source, copy)
        || !renameWithoutReplacing(to.folder, movingFileName, to.folder, to.name.constData())) {
        ::unlinkat(to.folder, movingFileName, 0);
        return false;
    }
    const FileDescriptor folder(::openat(to.folder, ".", folderFlags));
    if (::fsync(folder.get()) == 0 && ::unlinkat(from.folder, from.name.constData(), 0) == 0)
        return true;
    ::unlinkat(to.folder, to.name.constData(), 0);
    return false;
}

bool LocalConnection::noteWrite(const Entry &entry)
{
    struct stat status = {};
    if (::fstat(entry.folder, &status) != 0)
        return false;
    FileDescriptor &folder = m_unflushed[status.st_dev];
    if (!folder)
        folder = FileDescriptor(::openat(entry.folder, ".", folderFlags));
    return bool(folder);
}
