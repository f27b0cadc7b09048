#include "lanvoy/Server.h"

#include "lanvoy/Protocol.h"
#include "lanvoy/ServerThread.h"

#include <QNetworkProxy>

#include <sys/socket.h>

Server::Server(QString password, QObject *parent)
    : QTcpServer(parent)
    , m_password(std::move(password))
{
    setProxy(QNetworkProxy::NoProxy);
    setListenBacklogSize(SOMAXCONN);
}

// The threads wind down side by side; each is then joined as it is deleted with its parent.
Server::~Server()
{
    for (ServerThread *thread : findChildren<ServerThread *>())
        thread->stop();
}

bool Server::listen()
{
    return QTcpServer::listen(QHostAddress::AnyIPv4, Protocol::ServerPort);
}

void Server::setPassword(QString password)
{
    m_password = std::move(password);
}

void Server::incomingConnection(qintptr descriptor)
{
    auto *thread = new ServerThread(descriptor, m_password, this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // The system had no thread to spare, and finished() will never come.
    if (!thread->isRunning() && !thread->isFinished())
        thread->deleteLater();
}
