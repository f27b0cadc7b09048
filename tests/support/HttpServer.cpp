#include "tests/support/HttpServer.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>

namespace {

bool isComplete(const QByteArray &request)
{
    static const QRegularExpression lengthField("\r\nContent-Length: (\\d+)");
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    const qsizetype bodySize = lengthField.match(request.left(headerEnd)).captured(1).toLongLong();
    return headerEnd >= 0 && request.size() >= headerEnd + 4 + bodySize;
}

} // namespace

HttpServer::HttpServer(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        qFatal("Cannot start the web server: %s", qPrintable(m_server.errorString()));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { serve(socket); });
    });
}

QByteArray HttpServer::response(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n"
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString HttpServer::host() const
{
    return "127.0.0.1:" + QString::number(m_server.serverPort());
}

void HttpServer::answer(const QByteArray &path, const QByteArray &bytes, bool hangUp)
{
    m_answers.insert(path, {bytes, hangUp});
}

void HttpServer::sendMore(const QByteArray &bytes)
{
    m_latest->write(bytes);
}

bool HttpServer::hasOpenConnections() const
{
    return std::ranges::any_of(m_server.findChildren<QTcpSocket *>(), [](QTcpSocket *socket) {
        return socket->state() == QTcpSocket::ConnectedState;
    });
}

void HttpServer::serve(QTcpSocket *socket)
{
    if (!isComplete(socket->peek(socket->bytesAvailable())))
        return;
    m_latest = socket;
    m_requests.append(socket->readAll());
    const auto [bytes, hangUp] = m_answers.value(m_requests.last().split(' ').value(1));
    socket->write(bytes);
    socket->flush();
    if (hangUp)
        socket->disconnectFromHost();
}
