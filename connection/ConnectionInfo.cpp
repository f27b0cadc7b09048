#include "connection/ConnectionInfo.h"

#include "connection/local/LocalConnection.h"

#include <QDir>
#include <QFileInfo>

namespace {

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
    return real.endsWith('/') ? real : real + '/';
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

QString ConnectionInfo::getDescription() const
{
    return "Local Folder: " + m_host;
}

bool ConnectionInfo::isSameOrParent(const ConnectionInfo &other) const
{
    if (m_type != LocalConnection || other.m_type != LocalConnection)
        return false;
    const QString mine = realFolder(m_host);
    const QString theirs = realFolder(other.m_host);
    return mine.startsWith(theirs) || theirs.startsWith(mine);
}

std::unique_ptr<IConnection> ConnectionInfo::getConnection() const
{
    // A type that is not known gets no folder, and so is unreachable.
    return std::make_unique<::LocalConnection>(m_type == LocalConnection ? m_host : QString());
}
