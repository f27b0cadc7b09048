#pragma once

#include <QHash>
#include <QTcpServer>

/// A web server on the loopback interface that keeps each request as it came over the wire.
class HttpServer
{
public:
    /// With port 0 the system chooses one.
    explicit HttpServer(quint16 port = 0);

    static QByteArray response(int status, const QByteArray &body = {});

    /// The address and port, as in a URL.
    QString host() const;
    /// What to send for `path`, before hanging up or not. Other paths are never answered.
    void answer(const QByteArray &path, const QByteArray &bytes, bool hangUp = true);
    /// Sends more on the connection of the latest request.
    void sendMore(const QByteArray &bytes);

    const QByteArrayList &requests() const { return m_requests; }
    bool hasOpenConnections() const;

private:
    void serve(QTcpSocket *socket);

    QHash<QByteArray, std::pair<QByteArray, bool>> m_answers;
    QByteArrayList m_requests;
    QTcpSocket *m_latest = nullptr;
    QTcpServer m_server;
};
