#pragma once

#include <QString>

#include <memory>

class IConnection;

/// Names a location and holds what it takes to connect to it.
class ConnectionInfo
{
public:
    enum ConnectionType : int {
        LocalConnection = 0,
        FtpConnection = 1,
        SftpConnection = 2,
        RemovableConnection = 3,
        NetworkConnection = 4,
    };

    ConnectionInfo() = default;
    ConnectionInfo(ConnectionType type, const QString &path);
    ConnectionInfo(ConnectionType type, const QString &host, const QString &root,
                   const QString &user, const QString &password);
    ConnectionInfo(ConnectionType type, const QString &host, const QString &root, unsigned int port,
                   const QString &user, const QString &password);

    ConnectionType getType() const { return m_type; }
    /// The server; for a local folder its path, for a portable drive its serial.
    QString getHost() const { return m_host; }
    QString getRoot() const { return m_root; }
    /// The root as a clean path that begins and ends with "/".
    QString getRootFolder() const;
    unsigned int getPort() const { return m_port; }
    /// The login; for a portable drive its name.
    QString getUser() const { return m_user; }
    QString getPassword() const { return m_password; }

    /// Names the location for the user, without its password.
    QString getDescription() const;

    /// Whether `other` is the same place, or lies inside this one.
    bool contains(const ConnectionInfo &other) const;
    /// Whether the two are the same place, or one lies inside the other.
    bool isSameOrParent(const ConnectionInfo &other) const;

    /// A new connection, not yet connected, that does not refer to this object. Never null.
    [[nodiscard]] std::unique_ptr<IConnection> getConnection() const;

    bool operator==(const ConnectionInfo &other) const = default;

private:
    ConnectionType m_type = LocalConnection;
    QString m_host;
    QString m_root;
    unsigned int m_port = 0;
    QString m_user;
    QString m_password;
};
