#include "lanvoy/RequestHandler.h"

#include "lanvoy/Channel.h"
#include "lanvoy/Upload.h"

#include <QDir>
#include <QUuid>
#include <QtEndian>

#include <array>
#include <climits>

using namespace Protocol;

namespace {

/// The system would cut such a path short, or read it as another one.
bool isMangled(const QString &path)
{
    return path.contains(QChar::Null) || !path.isValidUtf16();
}

// QDir would take a name that starts with ":" for the absolute path of a resource.
QString joinClean(const QString &folder, const QString &path)
{
    if (path.startsWith('/'))
        return QDir::cleanPath(path);
    return QDir::cleanPath((folder.startsWith('/') ? folder : QDir::currentPath() + '/' + folder)
                           + '/' + path);
}

EntryRecord toRecord(QString name, const FolderEntry::Status &status)
{
    const EntryKind kind = status.kind == FolderEntry::Folder ? KindDir
                           : status.kind == FolderEntry::File ? KindFile
                                                              : KindOther;
    const qint64 seconds = status.msecsSinceEpoch / 1000;
    const bool fits = status.msecsSinceEpoch >= 0 && seconds < UnknownTime;
    const bool hidden = name.startsWith('.');
    return {std::move(name), kind, status.size, fits ? quint32(seconds) : UnknownTime, hidden};
}

bool passes(FolderEntry::Kind kind, EntryFilter filter)
{
    if (kind == FolderEntry::File)
        return filter == FilterFiles || filter == FilterAll;
    return kind == FolderEntry::Folder && (filter == FilterDirs || filter == FilterAll);
}

bool listedBefore(const EntryRecord &left, const EntryRecord &right)
{
    return left.kind != right.kind ? left.kind == KindDir : left.name < right.name;
}

QList<EntryRecord> drives()
{
    const auto status = FolderEntry::at("/").status();
    return {toRecord("/", status.value_or(FolderEntry::Status{FolderEntry::Folder}))};
}

} // namespace

RequestHandler::RequestHandler(Channel &channel, QString password)
    : m_channel(channel)
    , m_password(std::move(password))
{}

bool RequestHandler::processRequest()
{
    RequestCode code{};
    if (!m_channel.awaitMessage() || !m_channel.receive(code))
        return false;
    if (!m_loggedIn && code != LogoutRequest && code != LoginRequest)
        return false;

    // clang-format off
    switch (code) {
    case LogoutRequest:     return false;
    case LoginRequest:      return login();
    case ListDirRequest:    return listDir();
    case InfoDirRequest:    return infoDir();
    case ExistsFileRequest: return exists(true);
    case ExistsDirRequest:  return exists(false);
    case InfoRequest:       return info();
    case CurrentDirRequest: return currentDir();
    case ChangeDirRequest:  return changeDir();
    case RemoveFileRequest: return removeFile();
    case RenameFileRequest: return renameFile();
    case MakeDirRequest:    return makeDir();
    case MakePathRequest:   return makePath();
    case RemoveDirRequest:  return removeDir();
    case RenameDirRequest:  return renameDir();
    case ReadRequest:       return read();
    case WriteRequest:      return write();
    case HideFileRequest:   return hideFile();
    }
    // clang-format on
    return false;
}

bool RequestHandler::login()
{
    const QString challenge = QUuid::createUuid().toString();
    QString response;
    if (!reply(encodeBlock<quint16>(challenge)) || !m_channel.receiveBlock<quint16>(response))
        return false;
    // The challenge is answered all the same, so that a client cannot tell why it was refused.
    m_loggedIn = !m_password.isEmpty() && response == loginResponse(challenge, m_password);
    return replyStatus(m_loggedIn);
}

bool RequestHandler::listDir()
{
    return serveListing<QString>(&EntryRecord::name);
}

bool RequestHandler::infoDir()
{
    return serveListing<EntryRecord>(std::identity());
}

bool RequestHandler::exists(bool isFile)
{
    return serveEntry([isFile](const FolderEntry &entry) {
        return entry.is(isFile ? FolderEntry::File : FolderEntry::Folder);
    });
}

bool RequestHandler::info()
{
    QString argument;
    if (!m_channel.receiveBlock<quint16>(argument))
        return false;
    const QString path = absolutePath(argument);
    const auto status = locate(path).status();
    if (path.isEmpty() || (status && status->kind == FolderEntry::Absent))
        return replyStatus(false);

    // No real name is longer, and the record has to fit its 16-bit length.
    const QString name = path.mid(path.lastIndexOf('/') + 1).left(NAME_MAX);
    // Status 0 means "absent", and a backup deletes what is absent. An entry that cannot be
    // examined is therefore described as neither file nor folder.
    return replyWith<quint16>(status ? toRecord(name, *status)
                                     : EntryRecord{name, KindOther, UnknownSize, UnknownTime});
}

bool RequestHandler::currentDir()
{
    return replyWith<quint16>(m_currentDir);
}

bool RequestHandler::changeDir()
{
    QString path;
    if (!m_channel.receiveBlock<quint16>(path))
        return false;
    const bool accepted =
        path.isEmpty() || (!isMangled(path) && FolderEntry::at(path).is(FolderEntry::Folder));
    if (accepted)
        m_currentDir = path.isEmpty() ? "" : path;
    return replyStatus(accepted);
}

bool RequestHandler::removeFile()
{
    return serveEntry(&FolderEntry::removeFile);
}

bool RequestHandler::renameFile()
{
    return serveRename(&FolderEntry::renameFile);
}

bool RequestHandler::makeDir()
{
    return serveEntry(&FolderEntry::makeFolder);
}

bool RequestHandler::makePath()
{
    QString path;
    return m_channel.receiveBlock<quint16>(path) && replyStatus(makeFolders(absolutePath(path)));
}

bool RequestHandler::removeDir()
{
    return serveEntry(&FolderEntry::removeFolder);
}

bool RequestHandler::renameDir()
{
    return serveRename(&FolderEntry::renameFolder);
}

bool RequestHandler::read()
{
    QString path;
    if (!m_channel.receiveBlock<quint16>(path))
        return false;
    const FileDescriptor file = locate(absolutePath(path)).openForReading();
    if (!file)
        return replyStatus(false);
    return replyStatus(true) && sendChunks(file) && replyStatus(true);
}

bool RequestHandler::write()
{
    QString path;
    if (!m_channel.receiveBlock<quint16>(path))
        return false;
    Upload upload(locate(absolutePath(path)));
    if (!upload.isOpen())
        return replyStatus(false);
    if (!replyStatus(true)) {
        upload.discard();
        return false;
    }
    return receiveChunks(upload) && replyStatus(upload.finish());
}

bool RequestHandler::hideFile()
{
    return serveEntry([](const FolderEntry &) { return false; });
}

template<typename Action>
bool RequestHandler::serveEntry(Action action)
{
    QString path;
    return m_channel.receiveBlock<quint16>(path)
           && replyStatus(std::invoke(action, locate(absolutePath(path))));
}

template<typename Action>
bool RequestHandler::serveRename(Action action)
{
    QString from;
    QString to;
    return m_channel.receiveBlock<quint16>(from, to)
           && replyStatus(
               std::invoke(action, locate(absolutePath(from)), locate(absolutePath(to))));
}

template<typename Item, typename ToItem>
bool RequestHandler::serveListing(ToItem toItem)
{
    QString path;
    EntryFilter filter{};
    if (!m_channel.receiveBlock<quint16>(path) || !m_channel.receive(filter))
        return false;
    const auto records = list(absolutePath(path), filter);
    if (!records)
        return replyStatus(false);
    Listing<Item> listing;
    std::ranges::transform(*records, std::back_inserter(listing.items), toItem);
    return replyWith<quint32>(listing);
}

// A listing is whole or it fails, because a backup deletes what is not listed.
std::optional<RequestHandler::Records> RequestHandler::list(const QString &path,
                                                            EntryFilter filter) const
{
    if (path.isEmpty())
        return filter == FilterFiles ? Records() : drives();

    Records records;
    const bool whole = locate(path).list([&](QString name, const FolderEntry::Status &status) {
        if (passes(status.kind, filter))
            records.append(toRecord(std::move(name), status));
        return records.size() <= ShortLimit;
    });
    if (!whole)
        return std::nullopt;
    std::sort(records.begin(), records.end(), listedBefore);
    return records;
}

bool RequestHandler::makeFolders(const QString &path) const
{
    if (path.size() >= PATH_MAX)
        return false;
    for (qsizetype end = 0; end >= 0;) {
        end = path.indexOf('/', end + 1);
        const FolderEntry step = locate(path.left(end));
        if (!step.makeFolder() && !step.is(FolderEntry::Folder))
            return false;
    }
    return true;
}

bool RequestHandler::sendChunks(const FileDescriptor &file)
{
    const auto status = FolderEntry::statusOf(file);
    if (!status)
        return false;
    const qint64 limit = std::min<qint64>(ChunkLimit, status->size);

    for (qint32 wanted = 0; m_channel.receive(wanted, Channel::Unlimited);) {
        if (wanted < 0)
            return true;
        constexpr qsizetype headerSize = sizeof(qint32);
        QByteArray chunk(headerSize + std::min<qint64>(wanted, limit), Qt::Uninitialized);
        const ssize_t count = TEMP_FAILURE_RETRY(
            ::read(file.get(), chunk.data() + headerSize, chunk.size() - headerSize));
        if (count < 0)
            return false;
        qToBigEndian(qint32(count), chunk.data());
        chunk.truncate(headerSize + count);
        if (!reply(chunk))
            return false;
    }
    return false;
}

// When the client goes away the partial file goes too; when the disk fails it is kept.
bool RequestHandler::receiveChunks(Upload &upload)
{
    std::array<char, ChunkLimit> buffer;
    for (qint32 left = 0; left > 0 || m_channel.receive(left, Channel::Unlimited);) {
        if (left < 0)
            return true;
        const qint32 count = std::min(left, ChunkLimit);
        if (!m_channel.receiveBytes(buffer.data(), count))
            break;
        if (!upload.append({buffer.data(), count}))
            return false;
        left -= count;
    }
    upload.discard();
    return false;
}

/// The empty result is the virtual root.
QString RequestHandler::absolutePath(const QString &path) const
{
    if (path.isEmpty())
        return m_currentDir;
    return m_currentDir.isEmpty() || isMangled(path) ? path : joinClean(m_currentDir, path);
}

// Links are not listed, so inside the current directory none is followed either. Only the server
// can promise that without a race, and it saves the client a question for each folder on the way.
FolderEntry RequestHandler::locate(const QString &path) const
{
    if (path.isEmpty() || isMangled(path))
        return {};
    if (m_currentDir.isEmpty() || path == m_currentDir)
        return FolderEntry::at(path);

    QString base = joinClean(m_currentDir, ".");
    if (!base.endsWith('/'))
        base += '/';
    if (!path.startsWith(base))
        return FolderEntry::at(path);
    return FolderEntry::below(std::make_shared<FileDescriptor>(FolderEntry::at(base).openFolder()),
                              path.mid(base.size()));
}

bool RequestHandler::reply(const QByteArray &bytes)
{
    return m_channel.send(bytes, Channel::Unlimited);
}

bool RequestHandler::replyStatus(bool success)
{
    return reply(encode(success ? StatusSuccess : StatusFailure));
}

template<typename Length, typename Payload>
bool RequestHandler::replyWith(const Payload &payload)
{
    return reply(encode(StatusSuccess) + encodeBlock<Length>(payload));
}
