#include "lanvoy/ServerThread.h"

#include "lanvoy/Channel.h"
#include "lanvoy/RequestHandler.h"

ServerThread::ServerThread(qintptr descriptor, QString password, QObject *parent)
    : QThread(parent)
    , m_descriptor(int(descriptor))
    , m_password(std::move(password))
{}

ServerThread::~ServerThread()
{
    stop();
    wait();
}

void ServerThread::run()
{
    QTcpSocket socket;
    Channel channel(socket, {&m_stopping, 0}, std::bind_front(&ServerThread::error, this));
    if (!channel.adopt(m_descriptor.get()))
        return;
    m_descriptor.release();

    RequestHandler handler(channel, m_password);
    while (!m_stopping && handler.processRequest()) {
    }
    channel.close();
}
