#include "tests/lanvoy/Wire.h"

#include <QRandomGenerator>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

constexpr int on = 1;
/// Only a test that fails waits this long.
constexpr timeval patience{120, 0};

int openSocket(int (*attach)(int, const sockaddr *, socklen_t))
{
    const sockaddr_in address{AF_INET, htons(54545), {htonl(INADDR_LOOPBACK)}, {}};
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (attach(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        qFatal("Cannot open a socket: %s", strerror(errno));
    return socket;
}

ssize_t receiveSome(const FileDescriptor &socket, char *buffer, qsizetype size)
{
    const ssize_t count = TEMP_FAILURE_RETRY(::recv(socket.get(), buffer, size, 0));
    return count < 0 && errno == ECONNRESET ? 0 : count;
}

} // namespace

QByteArray number(qint64 value, int size)
{
    QByteArray bytes;
    while (size-- > 0)
        bytes.append(char(value >> 8 * size));
    return bytes;
}

QByteArray text(const QString &string)
{
    QByteArray units;
    for (const QChar unit : string)
        units += number(unit.unicode(), 2);
    return block(4, units);
}

QByteArray block(int lengthSize, const QByteArray &bytes)
{
    return number(bytes.size(), lengthSize) + bytes;
}

QByteArray request(int code, const QString &path)
{
    return char(code) + block(2, text(path));
}

QByteArray request(int code, const QString &from, const QString &to)
{
    return char(code) + block(2, text(from) + text(to));
}

QByteArray record(const QString &name, int kind, qint64 size, qint64 time, bool hidden)
{
    return text(name) + char(kind) + number(size, 8) + number(time, 4) + char(hidden);
}

QByteArray garbage(quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(random.bounded(1, 200), '\0');
    for (char &byte : bytes) {
        const int limits[] = {1, 1, 20, 256};
        byte = char(random.bounded(limits[random.bounded(4)]));
    }
    return bytes;
}

Wire::Wire(int socket)
    : m_socket(socket)
{
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
}

Wire Wire::connect()
{
    return Wire(openSocket(::connect));
}

Wire Wire::listen()
{
    const int socket = openSocket(::bind);
    ::listen(socket, 0);
    return Wire(socket);
}

Wire Wire::accept() const
{
    return Wire(::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool Wire::send(const QByteArray &bytes) const
{
    return ::send(m_socket.get(), bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size();
}

QByteArray Wire::receive(qsizetype size) const
{
    QByteArray bytes(size, '\0');
    qsizetype done = 0;
    for (ssize_t count = 1; done < size && count > 0; done += std::max<ssize_t>(count, 0))
        count = receiveSome(m_socket, bytes.data() + done, size - done);
    return bytes.left(done);
}

bool Wire::ends() const
{
    char byte = 0;
    return receiveSome(m_socket, &byte, 1) == 0;
}

bool Wire::finish() const
{
    ::shutdown(m_socket.get(), SHUT_WR);
    char buffer[4096];
    ssize_t count = 0;
    do {
        count = receiveSome(m_socket, buffer, sizeof buffer);
    } while (count > 0);
    return count == 0;
}
