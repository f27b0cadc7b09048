#include "lanvoy/NetFileStream.h"

#include "lanvoy/Channel.h"

using namespace Protocol;

NetFileStream::NetFileStream(QTcpSocket *socket, const std::atomic<bool> *stopFlag)
    : m_valid(true)
    , m_socket(socket)
    , m_stopFlag(stopFlag)
{}

NetFileStream::~NetFileStream()
{
    if (m_socket)
        m_socket->abort();
}

int NetFileStream::read(char *buffer, int maxLen)
{
    if (!m_socket)
        return -1;
    qint32 count = 0;
    if (maxLen < 0 || !channel().send(encode(qint32(maxLen))) || !channel().receive(count)
        || count > maxLen)
        return fail();
    if (count <= 0)
        return -1;
    return channel().receiveBytes(buffer, count) ? count : fail();
}

int NetFileStream::write(const char *data, int len)
{
    if (!m_socket)
        return -1;
    return len >= 0 && channel().send(encode(qint32(len)).append(data, len)) ? len : fail();
}

bool NetFileStream::close()
{
    Status status = StatusFailure;
    const bool answered =
        m_socket && channel().send(encode(EndOfTransfer)) && channel().receive(status);
    m_socket = nullptr;
    return answered && status == StatusSuccess;
}

Channel NetFileStream::channel() const
{
    return {*m_socket, {m_stopFlag, Channel::clientGraceMsecs}};
}

int NetFileStream::fail()
{
    m_socket->abort();
    m_socket = nullptr;
    return -1;
}
