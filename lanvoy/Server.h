#pragma once

#include "lanvoy/Export.h"

#include <QTcpServer>

/// Offers this computer's files to whoever knows the password, with a thread for each connection.
/// While the password is empty, nobody can log in.
class LANVOY_EXPORT Server : public QTcpServer
{
    Q_OBJECT

public:
    explicit Server(QString password, QObject *parent = nullptr);
    /// Ends the connections, also in mid-transfer, and waits for their threads.
    ~Server() override;

    /// Listens on every IPv4 address. False when the port is taken.
    [[nodiscard]] bool listen();
    /// Connections that are already open keep the password that they were given.
    void setPassword(QString password);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QString m_password;
};
