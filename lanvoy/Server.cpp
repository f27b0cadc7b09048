#include "lanvoy/Server.h"

#include "lanvoy/Protocol.h"
#include "lanvoy/ServerThread.h"

#include <QNetworkProxy>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A process that runs out of descriptors is aborted by Qt as it starts the next thread, or stops
// accepting for good. A connection holds two of them, and four during an upload.
qsizetype connectionLimit()
{
    return ::sysconf(_SC_OPEN_MAX) / 4;
}

} // namespace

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
    if (children().size() >= connectionLimit()) {
        ::close(int(descriptor));
        return;
    }
    auto *thread = new ServerThread(descriptor, m_password, this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // The system had no thread to spare, and finished() will never come.
    if (!thread->isRunning() && !thread->isFinished())
        thread->deleteLater();
}
