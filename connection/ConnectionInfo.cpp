#include "connection/ConnectionInfo.h"

#include "connection/ftp/FtpConnection.h"
#include "connection/local/LocalConnection.h"
#include "connection/network/NetworkConnection.h"
#include "connection/removable/DeviceFinder.h"
#include "connection/removable/RemovableConnection.h"
#include "connection/sftp/SftpConnection.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withFinalSlash(const QString &path)
{
    return path.endsWith('/') ? path : path + '/';
}

/// The path with its links resolved as far as it exists, ending in "/".
QString realFolder(const QString &path)
{
    const QFileInfo info(path);
    QString real = info.canonicalFilePath();
    if (real.isEmpty()) {
        const QFileInfo missing(QDir::cleanPath(info.absoluteFilePath()));
        real = missing.isRoot() || path.isEmpty() ? path
                                                  : realFolder(missing.path()) + missing.fileName();
    }
    return withFinalSlash(real);
}

/// The folders of this computer in which the location can be seen now.
QStringList localFolders(const ConnectionInfo &info)
{
    QStringList folders;
    if (info.getType() == ConnectionInfo::LocalConnection) {
        folders.append(realFolder(info.getHost()));
    } else if (info.getType() == ConnectionInfo::RemovableConnection) {
        for (const QString &mountPoint : DeviceFinder::mountPoints(info.getHost()))
            folders.append(realFolder(mountPoint + '/' + info.getRoot()));
    } else if (info.getType() == ConnectionInfo::NetworkConnection
               && NetworkConnection::isThisComputer(info.getHost())) {
        folders.append(realFolder('/' + info.getRoot()));
    }
    return folders;
}

/// Whether the roots of the two are paths from the same top folder.
bool shareRoot(const ConnectionInfo &one, const ConnectionInfo &other)
{
    // An FTP server usually shows each of its users a tree of their own.
    return one.getType() == other.getType() && one.getType() != ConnectionInfo::LocalConnection
           && one.getHost().compare(other.getHost(), Qt::CaseInsensitive) == 0
           && one.getPort() == other.getPort()
           && (one.getType() != ConnectionInfo::FtpConnection || one.getUser() == other.getUser());
}

QString authority(const ConnectionInfo &info)
{
    const QString host = info.getHost();
    return (info.getUser().isEmpty() ? QString() : info.getUser() + '@')
           + (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(info.getPort());
}

} // namespace

ConnectionInfo::ConnectionInfo(ConnectionType type, const QString &path)
    : ConnectionInfo(type, path, {}, {}, {})
{}

ConnectionInfo::ConnectionInfo(ConnectionType type, const QString &host, const QString &root,
                               const QString &user, const QString &password)
    : ConnectionInfo(type, host, root, 0, user, password)
{}

ConnectionInfo::ConnectionInfo(ConnectionType type, const QString &host, const QString &root,
                               unsigned int port, const QString &user, const QString &password)
    : m_type(type)
    , m_host(host)
    , m_root(root)
    , m_port(port)
    , m_user(user)
    , m_password(password)
{}

QString ConnectionInfo::getRootFolder() const
{
    return withFinalSlash(QDir::cleanPath('/' + m_root));
}

QString ConnectionInfo::getDescription() const
{
    const QString folder = m_root.startsWith('/') ? m_root : '/' + m_root;
    switch (m_type) {
    case LocalConnection:
        return "Local Folder: " + m_host;
    case FtpConnection:
        return "FTP Server: " + authority(*this) + folder;
    case SftpConnection:
        return "SFTP Server: " + authority(*this) + folder;
    case RemovableConnection:
        return "Portable Drive: " + (m_user.isEmpty() ? m_host : m_user) + folder;
    case NetworkConnection:
        return "Network PC: " + m_host + folder;
    }
    return "Unknown location: " + m_host;
}

bool ConnectionInfo::contains(const ConnectionInfo &other) const
{
    if (shareRoot(*this, other) && other.getRootFolder().startsWith(getRootFolder()))
        return true;
    const QStringList theirFolders = localFolders(other);
    for (const QString &mine : localFolders(*this)) {
        for (const QString &theirs : theirFolders) {
            if (theirs.startsWith(mine))
                return true;
        }
    }
    return false;
}

bool ConnectionInfo::isSameOrParent(const ConnectionInfo &other) const
{
    return contains(other) || other.contains(*this);
}

std::unique_ptr<IConnection> ConnectionInfo::getConnection() const
{
    switch (m_type) {
    case LocalConnection:
        return std::make_unique<::LocalConnection>(m_host);
    case FtpConnection:
        return std::make_unique<::FtpConnection>(*this);
    case SftpConnection:
        return std::make_unique<::SftpConnection>(*this);
    case RemovableConnection:
        return std::make_unique<::RemovableConnection>(m_host, m_root);
    case NetworkConnection:
        return std::make_unique<::NetworkConnection>(m_host, m_root, m_password);
    default:
        // A type that is not known gets no folder, and so is unreachable.
        return std::make_unique<::LocalConnection>(QString());
    }
}
