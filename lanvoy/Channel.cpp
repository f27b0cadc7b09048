#include "lanvoy/Channel.h"

#include "platform/FileDescriptor.h"

#include <QElapsedTimer>
#include <QHostAddress>

#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int silenceLimitMsecs = 5000;
constexpr int closeLimitMsecs = 30000;
/// How often a wait looks at the stop flag.
constexpr int stepMsecs = 100;
/// Beyond this a fast sender is held back by TCP instead of filling our memory.
constexpr qint64 readBufferSize = 256 * 1024;
/// Twice what the longest listing of the longest names takes.
constexpr qint64 bodyLimit = 64 * 1024 * 1024;

} // namespace

Channel::Channel(QTcpSocket &socket, Stop stop, ErrorHandler onError)
    : m_socket(socket)
    , m_stop(stop)
    , m_onError(std::move(onError))
{}

bool Channel::connectTo(const QHostAddress &address)
{
    // waitForConnected() gives up the attempt when it times out, so it cannot wait in steps.
    // We poll the descriptor instead, and so make it ourselves before the connection. Each attempt
    // gets a new one: the socket keeps the descriptor of an attempt that failed, whose address
    // family may not be this address's.
    m_socket.abort();
    const int family = address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
    FileDescriptor descriptor(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!descriptor)
        return abort(QAbstractSocket::SocketResourceError, qt_error_string(errno));
    if (!m_socket.setSocketDescriptor(descriptor.get(), QAbstractSocket::UnconnectedState))
        return failWithSocketError();
    static_cast<void>(descriptor.release());
    m_socket.connectToHost(address, Protocol::ServerPort);

    pollfd attempt{int(m_socket.socketDescriptor()), POLLOUT, 0};
    wait(Limited, QAbstractSocket::ConnectingState,
         [&](int msecs) { return ::poll(&attempt, 1, msecs) > 0; });
    if (m_socket.state() == QAbstractSocket::UnconnectedState
        || !m_socket.waitForConnected(stepMsecs))
        return failWithSocketError();
    tune();
    return true;
}

bool Channel::adopt(qintptr descriptor)
{
    if (!m_socket.setSocketDescriptor(descriptor))
        return failWithSocketError();
    tune();
    return true;
}

void Channel::close()
{
    m_socket.disconnectFromHost();
    if (m_socket.state() != QAbstractSocket::UnconnectedState
        && !m_socket.waitForDisconnected(closeLimitMsecs))
        failWithSocketError();
}

bool Channel::fail(const QString &message)
{
    return abort(QAbstractSocket::UnknownSocketError, message);
}

bool Channel::send(const QByteArray &bytes, Patience patience)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return abort(m_socket.error(), QStringLiteral("The connection is closed."));
    if (m_socket.write(bytes) != bytes.size())
        return failWithSocketError();

    bool moved = m_socket.flush();
    while (m_socket.bytesToWrite() > 0) {
        moved = wait(patience, QAbstractSocket::ConnectedState,
                     [this](int msecs) { return m_socket.waitForBytesWritten(msecs); });
        if (!moved)
            break;
    }
    // A socket that breaks drops what it still had to send.
    return (moved && m_socket.state() == QAbstractSocket::ConnectedState) || failWithSocketError();
}

bool Channel::awaitMessage()
{
    return waitForData(Unlimited);
}

bool Channel::receiveBytes(char *buffer, qint64 size, Patience patience)
{
    for (qint64 done = 0; done < size;) {
        const qint64 count = waitForData(patience) ? m_socket.read(buffer + done, size - done) : -1;
        if (count < 0)
            return failWithSocketError();
        done += count;
    }
    return true;
}

// The body grows with what arrives: its length is only the peer's word.
bool Channel::receiveBody(QByteArray &body, qint64 length)
{
    if (length > bodyLimit)
        return failAsMalformed();
    while (body.size() < length) {
        if (!waitForData(Limited))
            return failWithSocketError();
        body += m_socket.read(std::min(m_socket.bytesAvailable(), length - body.size()));
    }
    return true;
}

bool Channel::waitForData(Patience patience)
{
    return m_socket.bytesAvailable() > 0
           || wait(patience, QAbstractSocket::ConnectedState,
                   [this](int msecs) { return m_socket.waitForReadyRead(msecs); });
}

// Repeats the step until it succeeds, for as long as the socket stays in the given state.
bool Channel::wait(Patience patience, QAbstractSocket::SocketState state,
                   const std::function<bool(int msecs)> &step)
{
    QElapsedTimer silence;
    silence.start();
    while (m_socket.state() == state) {
        const qint64 elapsed = silence.elapsed();
        if ((patience == Limited && elapsed >= silenceLimitMsecs)
            || (m_stop.flag && *m_stop.flag && elapsed >= m_stop.graceMsecs))
            return false;
        if (step(stepMsecs))
            return true;
    }
    return false;
}

void Channel::tune()
{
    m_socket.setReadBufferSize(readBufferSize);
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Nothing else ends an idle connection whose peer was switched off.
    m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

bool Channel::failWithSocketError()
{
    return abort(m_socket.error(), m_socket.errorString());
}

bool Channel::abort(int socketError, const QString &message)
{
    m_socket.abort();
    if (m_onError)
        m_onError(socketError, message);
    return false;
}
