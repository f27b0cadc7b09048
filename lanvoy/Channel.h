#pragma once

#include "lanvoy/Protocol.h"

#include <QTcpSocket>

#include <atomic>
#include <functional>

/// Blocking sends and receives on a borrowed socket, for either end of a connection.
///
/// Every failure closes the connection: whatever came later would be taken for something else.
class Channel
{
public:
    using ErrorHandler = std::function<void(int socketError, const QString &message)>;

    /// How long the peer may stay silent.
    enum Patience { Limited, Unlimited };

    /// A borrowed flag that, while it is set, cuts the patience to `graceMsecs`.
    struct Stop
    {
        const std::atomic<bool> *flag;
        int graceMsecs;
    };
    /// Long enough for a server that works to answer, so that a stopped client can finish up.
    static constexpr int clientGraceMsecs = 2000;

    Channel(QTcpSocket &socket, Stop stop, ErrorHandler onError = {});

    [[nodiscard]] bool connectTo(const QHostAddress &address);
    /// Takes over an accepted connection.
    [[nodiscard]] bool adopt(qintptr descriptor);
    /// The orderly close.
    void close();
    /// Reports a failure that the socket knows nothing of. Always false.
    bool fail(const QString &message);

    /// Returns once the system has taken all the bytes.
    [[nodiscard]] bool send(const QByteArray &bytes, Patience patience = Limited);

    /// Waits for a first byte. A peer that leaves instead is not an error.
    [[nodiscard]] bool awaitMessage();
    [[nodiscard]] bool receiveBytes(char *buffer, qint64 size, Patience patience = Limited);

    /// Receives a number or a code.
    template<typename Value>
    [[nodiscard]] bool receive(Value &value, Patience patience = Limited)
    {
        QByteArray bytes(sizeof value, Qt::Uninitialized);
        return receiveBytes(bytes.data(), bytes.size(), patience) && Protocol::decode(bytes, value);
    }

    /// Receives a length of the unsigned type `Length`, and the fields that must fill it exactly.
    template<typename Length, typename... Fields>
    [[nodiscard]] bool receiveBlock(Fields &...fields)
    {
        Length length = 0;
        QByteArray body;
        return receive(length) && receiveBody(body, length)
               && (Protocol::decode(body, fields...) || failAsMalformed());
    }

    bool failAsMalformed() { return fail(QStringLiteral("The peer sent a malformed message.")); }

private:
    bool receiveBody(QByteArray &body, qint64 length);
    bool waitForData(Patience patience);
    bool wait(Patience patience, QAbstractSocket::SocketState state,
              const std::function<bool(int msecs)> &step);
    void tune();
    bool failWithSocketError();
    bool abort(int socketError, const QString &message);

    QTcpSocket &m_socket;
    Stop m_stop;
    ErrorHandler m_onError;
};
