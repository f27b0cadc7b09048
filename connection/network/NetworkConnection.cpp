#include "connection/network/NetworkConnection.h"

#include "connection/network/NetworkFileStream.h"
#include "lanvoy/HostFinder.h"

#include <QNetworkInterface>
#include <QRegularExpression>

using Brackwin::FileInfo;

namespace {

FileInfo toFileInfo(const NetFileInfo &entry)
{
    if (!entry.isFile() && !entry.isDir())
        return {};
    return {entry.fileName(), entry.isDir() ? FileInfo::DirEntry : FileInfo::FileEntry,
            entry.size(), entry.date().toMSecsSinceEpoch()};
}

std::unique_ptr<IFileStream> streamOver(std::unique_ptr<NetFileStream> transfer,
                                        NetworkFileStream::Direction direction)
{
    if (!transfer->isValid())
        return nullptr;
    return std::make_unique<NetworkFileStream>(std::move(transfer), direction);
}

} // namespace

NetworkConnection::NetworkConnection(QString host, QString root, QString password)
    : m_host(std::move(host))
    , m_root(std::move(root))
    , m_password(std::move(password))
{}

IConnection::ConnectResult NetworkConnection::connect()
{
    if (!m_client.connectToHost(m_host))
        return finishConnect(ConnectUnreachable, "No file server could be reached on that PC.");
    if (m_client.login(m_password))
        return finishConnect(ConnectOk, {});
    // A server that refuses a password keeps the connection; a failure on the wire ends it.
    return m_client.connected()
               ? finishConnect(ConnectLoginRefused, "The file server refused the password.")
               : finishConnect(ConnectUnreachable, "The file server did not answer the login.");
}

void NetworkConnection::disconnect()
{
    m_client.logout();
}

// After a login this is also what makes the root the current directory.
bool NetworkConnection::isConnected()
{
    return m_client.changeDir(m_root);
}

void NetworkConnection::setStopFlag(const std::atomic<bool> *flag)
{
    IConnection::setStopFlag(flag);
    m_client.setStopFlag(flag);
}

bool NetworkConnection::isThisComputer(const QString &host)
{
    const QHostAddress address(host);
    if (!address.isNull())
        return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
    return QStringList{"localhost", HostFinder::localHostName()}.contains(host,
                                                                          Qt::CaseInsensitive);
}

std::optional<qsizetype> NetworkConnection::driveLength(const QString &path) const
{
    if (!m_root.isEmpty())
        return std::nullopt;
    static const QRegularExpression drive("^([A-Za-z]:)?/");
    return drive.match(path).capturedLength();
}

std::optional<FileInfo> NetworkConnection::doFileInfo(const QString &path)
{
    // The server does not describe its virtual root, and a root that has gone is not just absent.
    if (path.isEmpty())
        return isConnected() ? std::optional(FileInfo({}, FileInfo::DirEntry, 0, 0)) : std::nullopt;
    const auto entry = m_client.info(path);
    return entry ? std::optional(toFileInfo(*entry)) : std::nullopt;
}

std::optional<QList<FileInfo>> NetworkConnection::doInfoDir(const QString &path)
{
    const auto listing = m_client.infoDir(path, NetFileInfo::OtherEntry);
    if (!listing)
        return std::nullopt;
    QList<FileInfo> entries;
    std::ranges::transform(*listing, std::back_inserter(entries), toFileInfo);
    return entries;
}

std::unique_ptr<IFileStream> NetworkConnection::doOpenRead(const QString &path)
{
    return noted(streamOver(m_client.read(path), NetworkFileStream::Download));
}

// The protocol carries no permissions, and has no way to create a file only if its name is free.
std::unique_ptr<IFileStream> NetworkConnection::doOpenWrite(const QString &path,
                                                            const WriteOptions &options)
{
    if (options.exclusive) {
        const auto taken = doFileInfo(path);
        if (!taken || taken->exists())
            return nullptr;
    }
    return noted(streamOver(m_client.write(path), NetworkFileStream::Upload));
}

bool NetworkConnection::doRenameFile(const QString &from, const QString &to)
{
    return noted(m_client.renameFile(from, to));
}

bool NetworkConnection::doRemoveFile(const QString &path)
{
    return noted(m_client.removeFile(path));
}

bool NetworkConnection::doMakeDir(const QString &path)
{
    return noted(m_client.makeDir(path));
}

bool NetworkConnection::doRemoveDir(const QString &path)
{
    return noted(m_client.removeDir(path));
}

// The protocol answers a request with success or failure only.
bool NetworkConnection::noted(bool succeeded)
{
    if (!succeeded)
        setFailureReason(m_client.connected() ? "The other PC refused it."
                                              : "The connection to the other PC was lost.");
    return succeeded;
}

std::unique_ptr<IFileStream> NetworkConnection::noted(std::unique_ptr<IFileStream> stream)
{
    std::ignore = noted(stream != nullptr);
    return stream;
}

void NetworkConnection::doHideFile(const QString &path)
{
    m_client.hideFile(path);
}
