#include "connection/IConnection.h"

#include <algorithm>

using Brackwin::FileInfo;

namespace {

class InvalidStream : public IFileStream
{
public:
    bool isValid() const override { return false; }
    qint64 read(char *, qint64) override { return -1; }
    qint64 write(const char *, qint64) override { return -1; }
    bool close() override { return false; }
};

std::unique_ptr<IFileStream> orInvalid(std::unique_ptr<IFileStream> stream)
{
    return stream ? std::move(stream) : std::make_unique<InvalidStream>();
}

bool listedBefore(const FileInfo &left, const FileInfo &right)
{
    return left.isDir() != right.isDir() ? left.isDir() : left.fileName() < right.fileName();
}

bool isRepeat(const FileInfo &left, const FileInfo &right)
{
    // Distinct names that are not valid UTF-8 can decode to the same text.
    return !listedBefore(left, right) && !left.fileName().contains(QChar::ReplacementCharacter);
}

} // namespace

bool IConnection::reconnect()
{
    if (isConnected())
        return true;
    disconnect();
    return connect() == ConnectOk;
}

std::optional<FileInfo> IConnection::fileInfo(const QString &path)
{
    const auto checked = checkedPath(path);
    return located(path, checked ? doFileInfo(*checked) : std::nullopt);
}

QList<std::optional<FileInfo>> IConnection::fileInfos(const QStringList &paths)
{
    QList<qsizetype> asked;
    QStringList checked;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (const auto path = checkedPath(paths[i])) {
            asked.append(i);
            checked.append(*path);
        }
    }
    const auto answers =
        checked.isEmpty() ? QList<std::optional<FileInfo>>() : doFileInfos(checked);
    QList<std::optional<FileInfo>> infos(paths.size());
    for (qsizetype k = 0; k < asked.size(); ++k) {
        const QString &path = paths[asked[k]];
        infos[asked[k]] = located(path, answers[k]);
    }
    return infos;
}

QList<std::optional<FileInfo>> IConnection::doFileInfos(const QStringList &paths)
{
    QList<std::optional<FileInfo>> infos;
    for (const QString &path : paths)
        infos.append(doFileInfo(path));
    return infos;
}

/// The answer about a path, named as the caller named it.
std::optional<FileInfo> IConnection::located(const QString &path,
                                             std::optional<FileInfo> info) const
{
    if (!info)
        return std::nullopt;
    const qsizetype drive = driveLength(path).value_or(0);
    const qsizetype nameStart = path.lastIndexOf('/') + 1;
    if (drive == path.size())
        info->setLocation({}, path);
    else
        info->setLocation(nameStart == drive ? path.left(drive) : getParent(path),
                          path.mid(nameStart));
    return info;
}

std::optional<bool> IConnection::existsDir(const QString &path)
{
    const auto info = fileInfo(path);
    return info ? std::optional(info->isDir()) : std::nullopt;
}

std::optional<QList<FileInfo>> IConnection::infoDir(const QString &path, FileInfo::Type filter)
{
    const auto checked = checkedPath(path);
    auto entries = checked ? doInfoDir(*checked) : std::nullopt;
    const auto drive = [this](const QString &name) { return driveLength(name); };
    if (!entries || !tidyListing(path, filter, *entries, drive))
        return std::nullopt;
    return entries;
}

// The strays are those of the moment: only a change of this connection makes more.
IConnection::Lister IConnection::detachedLister()
{
    Lister list = driveLength({}) ? Lister() : doDetachedLister();
    if (!list)
        return {};
    return [list = std::move(list), strays = m_strays](const QString &path) {
        const QString relative = path.startsWith('/') ? path.mid(1) : path;
        const auto noDrive = [](const QString &) { return std::optional<qsizetype>(); };
        if (!isValidRelativePath(relative) || strays.contains(relative))
            return std::optional<QList<FileInfo>>();
        auto entries = list(relative);
        if (!entries || !tidyListing(path, FileInfo::OtherEntry, *entries, noDrive))
            return std::optional<QList<FileInfo>>();
        return entries;
    };
}

bool IConnection::tidyListing(
    const QString &folder, FileInfo::Type filter, QList<FileInfo> &entries,
    const std::function<std::optional<qsizetype>(const QString &)> &driveLength)
{
    entries.removeIf([filter](const FileInfo &entry) {
        return !entry.exists() || (filter != FileInfo::OtherEntry && entry.type() != filter);
    });
    for (FileInfo &entry : entries) {
        const QString &name = entry.fileName();
        const auto drive = folder.isEmpty() ? driveLength(name) : std::nullopt;
        if (entry.size() < 0 || !(drive ? *drive > 0 && *drive == name.size() : isValidName(name)))
            return false;
        entry.setLocation(folder, name);
    }
    std::sort(entries.begin(), entries.end(), listedBefore);
    return std::adjacent_find(entries.cbegin(), entries.cend(), isRepeat) == entries.cend();
}

std::optional<QStringList> IConnection::listDir(const QString &path, FileInfo::Type filter)
{
    const auto entries = infoDir(path, filter);
    if (!entries)
        return std::nullopt;
    QStringList names;
    for (const FileInfo &entry : *entries)
        names.append(entry.fileName());
    return names;
}

std::unique_ptr<IFileStream> IConnection::openRead(const QString &path)
{
    const auto checked = checkedEntry(path);
    return orInvalid(checked ? doOpenRead(*checked) : nullptr);
}

std::unique_ptr<IFileStream> IConnection::openWrite(const QString &path)
{
    return openWrite(path, WriteOptions());
}

std::unique_ptr<IFileStream> IConnection::openWrite(const QString &path,
                                                    const WriteOptions &options)
{
    // A copy that its owner could not write would stand in the way of the next one.
    constexpr uint ownerWrite = 0200;
    WriteOptions checkedOptions = options;
    if (options.permissions)
        checkedOptions.permissions = (*options.permissions & 0777) | ownerWrite;
    const auto checked = checkedEntry(path);
    return orInvalid(checked ? doOpenWrite(*checked, checkedOptions) : nullptr);
}

bool IConnection::renameFile(const QString &from, const QString &to)
{
    const auto checkedFrom = checkedEntry(from);
    const auto checkedTo = checkedEntry(to);
    return checkedFrom && checkedTo && doRenameFile(*checkedFrom, *checkedTo);
}

QList<bool> IConnection::renameFiles(const QList<Rename> &renames)
{
    QList<Rename> checked;
    for (const auto &[from, to] : renames) {
        const auto checkedFrom = checkedEntry(from);
        const auto checkedTo = checkedEntry(to);
        if (!checkedFrom || !checkedTo)
            return QList<bool>(renames.size(), false);
        checked.append({*checkedFrom, *checkedTo});
    }
    return doRenameFiles(checked);
}

QList<bool> IConnection::doRenameFiles(const QList<Rename> &renames)
{
    QList<bool> results;
    for (const auto &[from, to] : renames)
        results.append(doRenameFile(from, to));
    return results;
}

bool IConnection::replaceFile(const QString &from, const QString &to)
{
    const auto checkedFrom = checkedEntry(from);
    const auto checkedTo = checkedEntry(to);
    return canReplaceFiles() && checkedFrom && checkedTo && doReplaceFile(*checkedFrom, *checkedTo);
}

bool IConnection::removeFile(const QString &path)
{
    const auto checked = checkedEntry(path);
    return checked && doRemoveFile(*checked);
}

bool IConnection::makeDir(const QString &path)
{
    const auto checked = checkedEntry(path);
    return checked && doMakeDir(*checked);
}

bool IConnection::makePath(const QString &path)
{
    const auto info = fileInfo(path);
    if (!info)
        return false;
    return info->isDir() || (checkedEntry(path) && makePath(info->path()) && makeDir(path));
}

bool IConnection::removeDir(const QString &path)
{
    const auto checked = checkedEntry(path);
    return checked && doRemoveDir(*checked);
}

bool IConnection::removePath(const QString &path)
{
    const auto entries = checkedEntry(path) ? infoDir(path, FileInfo::OtherEntry) : std::nullopt;
    if (!entries)
        return false;
    const auto remove = [this](const FileInfo &entry) {
        return entry.isDir() ? removePath(entry.filePath()) : removeFile(entry.filePath());
    };
    return std::all_of(entries->cbegin(), entries->cend(), remove) && removeDir(path);
}

void IConnection::hideFile(const QString &path)
{
    if (const auto checked = checkedEntry(path))
        doHideFile(*checked);
}

void IConnection::noteFileChange(const QString &path, bool exists)
{
    if (const auto checked = checkedEntry(path))
        doNoteFileChange(*checked, exists);
}

IConnection::ConnectResult IConnection::finishConnect(ConnectResult login, const QString &reason)
{
    if (login == ConnectOk && isConnected()) {
        setErrorString({});
        return ConnectOk;
    }
    setErrorString(login == ConnectOk ? "The folder was not found on the server." : reason);
    disconnect();
    return login == ConnectOk ? ConnectUnreachable : login;
}

QString IConnection::getParent(const QString &path)
{
    return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
}

bool IConnection::isValidName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
           && !name.contains(QChar::Null);
}

void IConnection::noteStray(const QStringList &paths, const QString &reason)
{
    setFailureReason(reason);
    for (const QString &path : paths)
        m_strays.insert(path, reason);
}

/// The path without a leading "/", or nothing when it could lead out of the location or names a
/// stray.
std::optional<QString> IConnection::checkedPath(const QString &path)
{
    const auto drive = driveLength(path);
    if (drive == 0 && !path.isEmpty())
        return std::nullopt;
    const QString relative = path.mid(drive.value_or(path.startsWith('/') ? 1 : 0));
    if (!isValidRelativePath(relative))
        return std::nullopt;
    const QString checked = drive ? path : relative;
    if (const auto stray = m_strays.constFind(checked); stray != m_strays.cend()) {
        setFailureReason(*stray);
        return std::nullopt;
    }
    return checked;
}

/// As checkedPath(), for the calls that must not touch the root or a drive itself.
std::optional<QString> IConnection::checkedEntry(const QString &path)
{
    const auto checked = checkedPath(path);
    return checked && checked->size() > driveLength(path).value_or(0) ? checked : std::nullopt;
}

bool IConnection::isValidRelativePath(QStringView path)
{
    if (path.isEmpty())
        return true;
    int depth = 0;
    for (const QStringView name : path.tokenize(u'/')) {
        if (!isValidName(name) || ++depth > maxDepth)
            return false;
    }
    return true;
}
