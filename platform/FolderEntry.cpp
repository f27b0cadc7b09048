#include "platform/FolderEntry.h"

#include "platform/NameEncoding.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>

namespace {

constexpr mode_t newFolderMode = 0777;

constexpr QLatin1StringView movingPrefix("Pellimor_Moving");
constexpr QLatin1StringView movingSuffix(".tmp");
/// Random names that are all taken mean that something other than chance is at work.
constexpr int movingNameAttempts = 8;

FolderEntry::Status toStatus(const struct stat &status)
{
    const auto kind = S_ISDIR(status.st_mode)   ? FolderEntry::Folder
                      : S_ISREG(status.st_mode) ? FolderEntry::File
                                                : FolderEntry::Other;
    return {kind, status.st_size, status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1'000'000,
            status.st_mode & 0777};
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

FolderEntry FolderEntry::below(SharedFolder root, const QString &path)
{
    QByteArrayList names = path.toUtf8().split('/');
    FolderEntry entry;
    entry.m_name = path.isEmpty() ? QByteArray(".") : names.last();
    names.removeLast();

    entry.m_parent = std::move(root);
    while (entry.parent() >= 0 && !names.isEmpty())
        entry.enter(entry.parent(), names.takeFirst());
    return entry;
}

FolderEntry FolderEntry::at(const QString &path)
{
    const QByteArray bytes = path.toUtf8();
    qsizetype nameStart = bytes.size();
    while (nameStart > 0 && bytes[nameStart - 1] == '/')
        --nameStart;
    while (nameStart > 0 && bytes[nameStart - 1] != '/')
        --nameStart;

    FolderEntry entry;
    entry.m_name = bytes.mid(nameStart);
    entry.m_followsLinks = true;
    entry.enter(AT_FDCWD, nameStart > 0           ? bytes.left(nameStart)
                          : bytes.startsWith('/') ? "/"
                                                  : ".");
    return entry;
}

std::optional<FolderEntry::Status> FolderEntry::status() const
{
    struct stat status = {};
    if (parent() >= 0
        && ::fstatat(parent(), m_name, &status, m_followsLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
        return toStatus(status);
    const int error = parent() >= 0 ? errno : m_error;
    return error == ENOENT || error == ENOTDIR ? std::optional(Status()) : std::nullopt;
}

std::optional<FolderEntry::Status> FolderEntry::statusOf(const FileDescriptor &file)
{
    struct stat status = {};
    return ::fstat(file.get(), &status) == 0 ? std::optional(toStatus(status)) : std::nullopt;
}

bool FolderEntry::is(Kind kind) const
{
    const auto found = status();
    return found && found->kind == kind;
}

bool FolderEntry::list(const Visitor &visit) const
{
    const FileDescriptor folder = openFolder();
    if (!folder)
        return false;

    alignas(dirent64) std::array<char, 32768> buffer;
    while (const ssize_t filled = ::getdents64(folder.get(), buffer.data(), buffer.size())) {
        if (filled < 0)
            return false;
        for (ssize_t offset = 0; offset < filled;) {
            const auto *record = reinterpret_cast<const dirent64 *>(buffer.data() + offset);
            offset += record->d_reclen;
            QString name = decodeName(static_cast<const char *>(record->d_name));
            if (name == u"." || name == u"..")
                continue;
            struct stat status = {};
            const bool found =
                ::fstatat(folder.get(), record->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
            if (found ? !visit(std::move(name), toStatus(status)) : errno != ENOENT)
                return false;
        }
    }
    return true;
}

FileDescriptor FolderEntry::openFolder() const
{
    return FileDescriptor(
        ::openat(parent(), m_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | linkFlag()));
}

FileDescriptor FolderEntry::openForReading() const
{
    return openFile(O_RDONLY, 0);
}

FileDescriptor FolderEntry::openForWriting(uint permissions) const
{
    return openFile(O_WRONLY | O_CREAT | O_TRUNC, permissions & 0777);
}

// The mode takes effect as the file is made, so nobody else can open it before it is private.
FileDescriptor FolderEntry::createFile(uint permissions) const
{
    return openFile(O_WRONLY | O_CREAT | O_EXCL, permissions & 0777);
}

bool FolderEntry::renameFile(const FolderEntry &to) const
{
    return is(File) && (rename(to) || (errno == EXDEV && moveToOtherFileSystem(to)));
}

bool FolderEntry::renameFolder(const FolderEntry &to) const
{
    return is(Folder) && rename(to);
}

bool FolderEntry::replaceFile(const FolderEntry &to) const
{
    return is(File) && (to.is(File) || to.is(Absent))
           && ::renameat(parent(), m_name, to.parent(), to.m_name) == 0;
}

bool FolderEntry::removeFile() const
{
    return is(File) && ::unlinkat(parent(), m_name, 0) == 0;
}

bool FolderEntry::makeFolder() const
{
    return ::mkdirat(parent(), m_name, newFolderMode) == 0;
}

bool FolderEntry::removeFolder() const
{
    return ::unlinkat(parent(), m_name, AT_REMOVEDIR) == 0;
}

void FolderEntry::enter(int folder, const QByteArray &name)
{
    m_parent = std::make_shared<FileDescriptor>(
        ::openat(folder, name, O_PATH | O_DIRECTORY | O_CLOEXEC | linkFlag()));
    m_error = errno;
}

int FolderEntry::linkFlag() const
{
    return m_followsLinks ? 0 : O_NOFOLLOW;
}

FolderEntry FolderEntry::sibling(const QString &name) const
{
    FolderEntry entry;
    entry.m_parent = m_parent;
    entry.m_name = name.toUtf8();
    return entry;
}

FileDescriptor FolderEntry::openFile(int flags, mode_t permissions) const
{
    // O_NONBLOCK keeps a named pipe from holding up the open; a regular file ignores it.
    FileDescriptor file(::openat(
        parent(), m_name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | linkFlag(), permissions));
    // errno still says why the open failed, so that a caller can tell a name that is taken.
    if (!file)
        return {};
    // What O_EXCL has just made is a new regular file, whatever held the name before.
    if (!(flags & O_EXCL) && statusOf(file).value_or(Status()).kind != File)
        return {};
    return file;
}

bool FolderEntry::rename(const FolderEntry &to) const
{
    if (::renameat2(parent(), m_name, to.parent(), to.m_name, RENAME_NOREPLACE) == 0)
        return true;
    // Some network and FUSE file systems lack the flag.
    return errno == EINVAL && to.is(Absent)
           && ::renameat(parent(), m_name, to.parent(), to.m_name) == 0;
}

bool FolderEntry::isMovingFileName(const QString &name)
{
    return name.startsWith(movingPrefix) && name.endsWith(movingSuffix);
}

// The move holds a lock on its file for as long as it lasts, and the kernel drops it with the
// process, however that ends.
bool FolderEntry::removeIfAbandoned() const
{
    static const QRegularExpression made("^Pellimor_Moving_[0-9a-f]{1,16}\\.tmp$");
    const FileDescriptor file = openForReading();
    return file && made.match(decodeName(m_name.constData())).hasMatch()
           && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && removeFile();
}

// The file goes from its old place only once it is whole, and on the disk, in the new one.
bool FolderEntry::moveToOtherFileSystem(const FolderEntry &to) const
{
    const FileDescriptor source = openForReading();
    if (!source)
        return false;
    // A rename keeps the permissions, and the file is no more readable on its way.
    const auto status = statusOf(source);
    const auto [moving, copy] = to.makeMovingFile(status ? status->permissions : 0);
    if (!copy)
        return false;
    if (!copyDurably(source, copy) || !moving.rename(to)) {
        static_cast<void>(moving.removeFile());
        return false;
    }
    if (::fsync(to.sibling(".").openFolder().get()) == 0 && removeFile())
        return true;
    static_cast<void>(to.removeFile());
    return false;
}

// Moves into one folder at once, from any number of connections, must not write into one file, nor
// into a file of the user's that happens to have such a name.
std::pair<FolderEntry, FileDescriptor> FolderEntry::makeMovingFile(uint permissions) const
{
    for (int attempt = 0; attempt < movingNameAttempts; ++attempt) {
        const QString random = QString::number(QRandomGenerator::global()->generate64(), 16);
        FolderEntry entry = sibling(movingPrefix + '_' + random + movingSuffix);
        FileDescriptor file = entry.createFile(permissions);
        if (file) {
            // Where the file system keeps no locks, a leftover stays as if its move went on.
            std::ignore = ::flock(file.get(), LOCK_EX | LOCK_NB);
            return {std::move(entry), std::move(file)};
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}
