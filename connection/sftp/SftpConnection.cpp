#include "connection/sftp/SftpConnection.h"

#include "connection/sftp/SftpFileStream.h"

using Brackwin::FileInfo;
using Sftp::Request;

namespace {

constexpr qsizetype maxFolderReadsUnderWay = 16;

NameState toState(const Sftp::Reply &reply, const std::optional<FileInfo> &info)
{
    if (!info)
        return reply.hasStatus(Sftp::NoSuchFile) ? NameState::Free : NameState::Unknown;
    if (!info->exists())
        return NameState::Special;
    return info->isDir() ? NameState::Folder : NameState::File;
}

} // namespace

SftpConnection::SftpConnection(ConnectionInfo info, SilenceTimer::Duration timeout)
    : m_info(std::move(info))
    , m_root(m_info.getRootFolder())
    , m_session({timeout, [this] { return isStopRequested(); }})
{}

IConnection::ConnectResult SftpConnection::connect()
{
    const ConnectResult login = m_session.open(m_info);
    return finishConnect(login, m_session.errorString());
}

void SftpConnection::disconnect()
{
    m_session.close();
}

bool SftpConnection::isConnected()
{
    return stateOf({}) == NameState::Folder;
}

std::optional<FileInfo> SftpConnection::doFileInfo(const QString &path)
{
    const Found found = finishLookup(startLookup(path));
    return found.state == NameState::Unknown ? std::nullopt : std::optional(found.info);
}

// Lookups may overlap, as the server answers each request for itself.
QList<std::optional<FileInfo>> SftpConnection::doFileInfos(const QStringList &paths)
{
    QList<Lookup> started;
    for (const QString &path : paths)
        started.append(startLookup(path));
    QList<std::optional<FileInfo>> infos;
    for (const Lookup &lookup : std::as_const(started)) {
        const Found found = finishLookup(lookup);
        infos.append(found.state == NameState::Unknown ? std::nullopt : std::optional(found.info));
    }
    return infos;
}

std::optional<QList<FileInfo>> SftpConnection::doInfoDir(const QString &path)
{
    // A server leaves out the entries that it cannot examine, so a folder that may be read but
    // not entered would seem empty.
    const auto entering = m_session.send(Request::Stat, serverPath(Brackwin::joinPath(path, ".")));
    const Lookup lookup = startLookup(path);
    // Opening a folder changes nothing, so it need not wait for the lookup to find one there.
    const auto opening = m_session.send(Request::OpenDir, serverPath(path));
    const bool isFolder = finishLookup(lookup).state == NameState::Folder;
    const bool canEnter = m_session.receive(entering).attributes().has_value();
    const auto handle = m_session.receive(opening).handle();
    if (!handle)
        return std::nullopt;
    const auto entries = isFolder && canEnter ? readFolder(*handle) : std::nullopt;
    // The entries are whole once the folder's end has come; its closing can travel with whatever
    // is asked next.
    m_session.forget(m_session.send(Request::Close, *handle));
    return entries;
}

std::unique_ptr<IFileStream> SftpConnection::doOpenRead(const QString &path)
{
    return stateOf(path) == NameState::File ? open(path, Sftp::openToRead) : nullptr;
}

std::unique_ptr<IFileStream> SftpConnection::doOpenWrite(const QString &path,
                                                         const WriteOptions &options)
{
    // Every copy starts as a new file at the root, where no link can be in the way of creating it.
    if (auto stream = path.contains('/') ? nullptr : create(path, options.permissions))
        return stream;
    const NameState state = stateOf(path);
    const bool isFree = state == NameState::Free
                        || (!options.exclusive && state == NameState::File && discard(path));
    return isFree ? create(path, options.permissions) : nullptr;
}

bool SftpConnection::doRenameFile(const QString &from, const QString &to)
{
    return sendsAhead() ? finishRename(startRename(from, to)) : renameAfterLookups(from, to);
}

QList<bool> SftpConnection::doRenameFiles(const QList<Rename> &renames)
{
    if (!sendsAhead())
        return IConnection::doRenameFiles(renames);
    QList<Renaming> started;
    for (const auto &[from, to] : renames)
        started.append(startRename(from, to));
    QList<bool> results;
    for (const Renaming &renaming : std::as_const(started))
        results.append(finishRename(renaming));
    return results;
}

// OpenSSH's own rename replaces the file in one step, as the system's does. Neither name may lie
// behind a link.
bool SftpConnection::doReplaceFile(const QString &from, const QString &to)
{
    const Lookup source = startLookup(from);
    const Lookup target = startLookup(to);
    const NameState targetState = finishLookup(target).state;
    const bool isSafe = finishLookup(source).state == NameState::File
                        && (targetState == NameState::File || targetState == NameState::Free);
    return isSafe
           && m_session.perform(Request::Extended, QByteArray("posix-rename@openssh.com"),
                                serverPath(from), serverPath(to));
}

bool SftpConnection::renameAfterLookups(const QString &from, const QString &to)
{
    const Lookup source = startLookup(from);
    const Lookup target = startLookup(to);
    const bool isFree = finishLookup(target).state == NameState::Free;
    return finishLookup(source).state == NameState::File && isFree
           && m_session.perform(Request::Rename, serverPath(from), serverPath(to));
}

// The server never replaces a name, so the rename can leave with the lookups. In the rare case
// that they find a link on the way, it is taken back.
SftpConnection::Renaming SftpConnection::startRename(const QString &from, const QString &to)
{
    const Lookup source = startLookup(from);
    const Lookup target = startLookup(to);
    return {from, to, source, target,
            m_session.send(Request::Rename, serverPath(from), serverPath(to))};
}

// The lookups judge the rename rightly in whatever order the server took them up: one that came
// after it finds the file gone from its old name or at its new one, which is unsafe, and a rename
// of a file leaves the folders on the way as they were. So order that broke on the way can only
// make a safe rename look unsafe. It is then taken back, and where the server has answered out of
// order, made again once the lookups have been answered.
bool SftpConnection::finishRename(const Renaming &renaming)
{
    const bool isSafe = finishLookup(renaming.source).state == NameState::File
                        && finishLookup(renaming.target).state == NameState::Free;
    const bool isRenamed = m_session.receive(renaming.request).hasStatus(Sftp::Ok);
    if (isRenamed && isSafe)
        return true;
    if (isRenamed
        && !takeBack(
            m_session.perform(Request::Rename, serverPath(renaming.to), serverPath(renaming.from)),
            {renaming.from, renaming.to},
            QString("The rename of /%1 to /%2 was not safe").arg(renaming.from, renaming.to)))
        return false;
    return !m_session.answersInOrder() && renameAfterLookups(renaming.from, renaming.to);
}

/// Whether a change that was not safe has been taken back. One that the server refused to take
/// back leaves a name where it should not be, which the connection keeps off from then on.
bool SftpConnection::takeBack(bool isTakenBack, const QStringList &paths, const QString &change)
{
    if (!isTakenBack)
        noteStray(paths, change + ", and the server refused to undo it: " + failureReason());
    return isTakenBack;
}

// A server with OpenSSH's extensions keeps to the protocol's rule that a rename fails on a name
// that is taken, where others may replace the file.
bool SftpConnection::keepsNamesOnRename() const
{
    return m_session.hasExtension("posix-rename@openssh.com");
}

// A change may leave with the lookups that tell whether it is safe where it can neither replace
// anything nor, as it would on a server that answers out of order, keep retrying in vain.
bool SftpConnection::sendsAhead() const
{
    return keepsNamesOnRename() && m_session.answersInOrder();
}

bool SftpConnection::doRemoveFile(const QString &path)
{
    return stateOf(path) == NameState::File && m_session.perform(Request::Remove, serverPath(path));
}

bool SftpConnection::doMakeDir(const QString &path)
{
    const Lookup lookup = startLookup(path);
    if (!sendsAhead())
        return finishLookup(lookup).state == NameState::Free
               && m_session.perform(Request::MakeDir, serverPath(path), Sftp::noAttributes);
    // As with a rename, a new folder can leave with its lookup: no server makes one on a name that
    // is taken, and a lookup that came after it finds the name taken. One that the lookup finds
    // unsafe is removed again, and made anew where the order broke.
    const auto making = m_session.send(Request::MakeDir, serverPath(path), Sftp::noAttributes);
    const bool isSafe = finishLookup(lookup).state == NameState::Free;
    const bool isMade = m_session.receive(making).hasStatus(Sftp::Ok);
    if (isMade && isSafe)
        return true;
    if (isMade
        && !takeBack(m_session.perform(Request::RemoveDir, serverPath(path)), {path},
                     QString("The new folder /%1 was not safe").arg(path)))
        return false;
    return !m_session.answersInOrder() && doMakeDir(path);
}

bool SftpConnection::doRemoveDir(const QString &path)
{
    return stateOf(path) == NameState::Folder
           && m_session.perform(Request::RemoveDir, serverPath(path));
}

SftpConnection::Lookup SftpConnection::startLookup(const QString &path)
{
    Lookup lookup{m_session.send(Request::Stat, serverPath({}))};
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end == path.size() || path[end] == '/')
            lookup.append(m_session.send(Request::LinkStat, serverPath(path.first(end))));
    }
    return lookup;
}

SftpConnection::Found SftpConnection::finishLookup(const Lookup &lookup)
{
    Found found;
    for (const SftpSession::RequestId step : lookup) {
        const Sftp::Reply reply = m_session.receive(step);
        if (found.state == NameState::Folder) {
            const auto info = reply.attributes();
            found = {toState(reply, info), info.value_or(FileInfo())};
        } else if (found.state != NameState::Unknown) {
            found = {NameState::Stranded, {}};
        }
        // Without its root, a location can say nothing about its files.
        if (step == lookup.first() && found.state != NameState::Folder)
            found.state = NameState::Unknown;
    }
    return found;
}

NameState SftpConnection::stateOf(const QString &path)
{
    return finishLookup(startLookup(path)).state;
}

// Each read hands out the next batch of the folder's names, and once they are all out, its end. So
// the reads that are under way together have brought the rest of the folder when any of them
// finds the end, whatever order the server took them up in. Only a server that answers in order
// is asked for several at once.
std::optional<QList<FileInfo>> SftpConnection::readFolder(const QByteArray &handle)
{
    QList<FileInfo> entries;
    bool atEnd = false;
    for (qsizetype wanted = 2; !atEnd; wanted = std::min(2 * wanted, maxFolderReadsUnderWay)) {
        if (!m_session.answersInOrder())
            wanted = 1;
        QList<SftpSession::RequestId> reads;
        for (qsizetype read = 0; read < wanted; ++read)
            reads.append(m_session.send(Request::ReadDir, handle));
        bool failed = false;
        for (const SftpSession::RequestId read : std::as_const(reads)) {
            const Sftp::Reply reply = m_session.receive(read);
            const auto names = reply.names();
            if (reply.hasStatus(Sftp::EndOfFile))
                atEnd = true;
            else if (names && !names->isEmpty())
                entries += *names;
            else
                failed = true;
        }
        if (failed)
            return std::nullopt;
    }
    entries.removeIf([](const FileInfo &entry) {
        return entry.fileName() == u"." || entry.fileName() == u"..";
    });
    return entries;
}

std::unique_ptr<IFileStream> SftpConnection::open(const QString &path, quint32 mode)
{
    const auto handle =
        m_session.call(Request::Open, serverPath(path), mode, Sftp::noAttributes).handle();
    const auto direction =
        mode == Sftp::openToRead ? SftpFileStream::Download : SftpFileStream::Upload;
    return handle ? std::make_unique<SftpFileStream>(m_session, *handle, direction) : nullptr;
}

// The server applies the permissions as it creates the file, and its own mask on top of them.
std::unique_ptr<IFileStream> SftpConnection::create(const QString &path,
                                                    std::optional<uint> permissions)
{
    if (!permissions)
        return open(path, Sftp::openToCreate);
    const auto handle = m_session
                            .call(Request::Open, serverPath(path), Sftp::openToCreate,
                                  Sftp::permissionsOnly, quint32(*permissions))
                            .handle();
    return handle ? std::make_unique<SftpFileStream>(m_session, *handle, SftpFileStream::Upload)
                  : nullptr;
}

// OpenSSH renames by linking the new name and unlinking the old. If it dies in between, truncating
// the file under its old name would also destroy it under the new one.
bool SftpConnection::discard(const QString &path)
{
    const bool isWritable = open(path, Sftp::openToWrite) != nullptr;
    return isWritable && m_session.perform(Request::Remove, serverPath(path));
}

QByteArray SftpConnection::serverPath(const QString &path) const
{
    return (m_root + path).toUtf8();
}
