#include "lanvoy/Client.h"

#include "lanvoy/Channel.h"

#include <QHostInfo>
#include <QNetworkProxy>

using namespace Protocol;

namespace {

EntryFilter toFilter(NetFileInfo::NetEntryType type)
{
    if (type == NetFileInfo::FileEntry)
        return FilterFiles;
    return type == NetFileInfo::DirEntry ? FilterDirs : FilterAll;
}

NetFileInfo toFileInfo(const EntryRecord &record, const QString &folder)
{
    const auto type = record.kind == KindFile  ? NetFileInfo::FileEntry
                      : record.kind == KindDir ? NetFileInfo::DirEntry
                                               : NetFileInfo::OtherEntry;
    const QDateTime date = QDateTime::fromSecsSinceEpoch(record.time, Qt::UTC);
    return {record.name, folder, record.size, date, true, type};
}

QString withoutName(QString path, const QString &name)
{
    path.chop(name.size());
    return path;
}

NetFileInfo missingEntry(const QString &path)
{
    const QString name = (path.endsWith('/') ? path.chopped(1) : path).section('/', -1);
    return {name, withoutName(path, name), 0, {}, false, NetFileInfo::OtherEntry};
}

} // namespace

Client::Client()
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    // Bound to no thread, the socket does nothing between our calls and any thread may make them.
    m_socket.moveToThread(nullptr);
}

bool Client::connectToHost(const QHostAddress &address)
{
    return channel().connectTo(address);
}

bool Client::connectToHost(const QString &host)
{
    // Given an address, QHostInfo would first wait for a reverse look-up.
    if (const QHostAddress address(host); !address.isNull())
        return connectToHost(address);
    return std::ranges::any_of(QHostInfo::fromName(host).addresses(),
                               [this](const auto &address) { return connectToHost(address); });
}

bool Client::connected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

bool Client::login(const QString &password)
{
    QString challenge;
    return channel().send(encode(LoginRequest)) && channel().receiveBlock<quint16>(challenge)
           && succeeds(encodeBlock<quint16>(loginResponse(challenge, password)));
}

bool Client::logout()
{
    channel().close();
    return true;
}

bool Client::existsFile(const QString &path)
{
    return succeeds(request(ExistsFileRequest, path));
}

bool Client::existsDir(const QString &path)
{
    return succeeds(request(ExistsDirRequest, path));
}

bool Client::changeDir(const QString &path)
{
    return succeeds(request(ChangeDirRequest, path));
}

bool Client::removeFile(const QString &path)
{
    return succeeds(request(RemoveFileRequest, path));
}

bool Client::renameFile(const QString &from, const QString &to)
{
    return succeeds(request(RenameFileRequest, from, to));
}

bool Client::makeDir(const QString &path)
{
    return succeeds(request(MakeDirRequest, path));
}

bool Client::makePath(const QString &path)
{
    return succeeds(request(MakePathRequest, path));
}

bool Client::removeDir(const QString &path)
{
    return succeeds(request(RemoveDirRequest, path));
}

bool Client::renameDir(const QString &from, const QString &to)
{
    return succeeds(request(RenameDirRequest, from, to));
}

bool Client::hideFile(const QString &path)
{
    return succeeds(request(HideFileRequest, path));
}

QString Client::currentDir()
{
    const bool answered =
        exchange(encode(CurrentDirRequest)).value_or(StatusFailure) != StatusFailure;
    QString path;
    return answered && channel().receiveBlock<quint16>(path) ? path : QString();
}

std::optional<NetFileInfo> Client::info(const QString &path)
{
    const auto status = exchange(request(InfoRequest, path));
    if (status == StatusFailure)
        return missingEntry(path);
    EntryRecord record;
    if (!status || !channel().receiveBlock<quint16>(record) || record.size == UnknownSize)
        return std::nullopt;
    return toFileInfo(record, withoutName(path, record.name));
}

std::optional<QStringList> Client::listDir(const QString &path, NetFileInfo::NetEntryType filter)
{
    return list<QString>(ListDirRequest, path, filter);
}

std::optional<QList<NetFileInfo>> Client::infoDir(const QString &path,
                                                  NetFileInfo::NetEntryType filter)
{
    const auto records = list<EntryRecord>(InfoDirRequest, path, filter);
    if (!records)
        return std::nullopt;
    QList<NetFileInfo> entries;
    entries.reserve(records->size());
    for (const EntryRecord &record : *records)
        entries.append(toFileInfo(record, path));
    return entries;
}

std::unique_ptr<NetFileStream> Client::read(const QString &path)
{
    return open(ReadRequest, path);
}

std::unique_ptr<NetFileStream> Client::write(const QString &path)
{
    return open(WriteRequest, path);
}

Channel Client::channel()
{
    return {
        m_socket, {m_stopFlag, Channel::clientGraceMsecs}, std::bind_front(&Client::error, this)};
}

template<typename... Paths>
std::optional<QByteArray> Client::request(qint8 code, const Paths &...paths)
{
    const QByteArray arguments = encode(paths...);
    if (arguments.size() <= ShortLimit)
        return encode(code, quint16(arguments.size())) + arguments;
    emit error(QAbstractSocket::DatagramTooLargeError, QStringLiteral("The request is too long."));
    return std::nullopt;
}

std::optional<qint8> Client::exchange(const std::optional<QByteArray> &request)
{
    qint8 status = StatusFailure;
    if (!request || !channel().send(*request) || !channel().receive(status))
        return std::nullopt;
    return status;
}

bool Client::succeeds(const std::optional<QByteArray> &request)
{
    return exchange(request) == StatusSuccess;
}

template<typename Item>
std::optional<QList<Item>> Client::list(qint8 code, const QString &path,
                                        NetFileInfo::NetEntryType filter)
{
    auto bytes = request(code, path);
    if (bytes)
        bytes->append(toFilter(filter));
    Listing<Item> listing;
    if (exchange(bytes).value_or(StatusFailure) == StatusFailure
        || !channel().receiveBlock<quint32>(listing))
        return std::nullopt;
    return listing.items;
}

std::unique_ptr<NetFileStream> Client::open(qint8 code, const QString &path)
{
    if (!succeeds(request(code, path)))
        return std::make_unique<NetFileStream>();
    return std::make_unique<NetFileStream>(&m_socket, m_stopFlag);
}
