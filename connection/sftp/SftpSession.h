#pragma once

#include "connection/sftp/SftpPacket.h"
#include "connection/sftp/SshChannel.h"

#include <unordered_map>
#include <unordered_set>

/// Sends SFTP requests and matches their replies. Any number may be under way at once, which the
/// SFTP calls of libssh do not allow, and which is what makes the protocol fast.
///
/// A time-out or a breach of the protocol closes the session; every reply is empty from then on.
class SftpSession
{
public:
    using RequestId = quint32;

    explicit SftpSession(SilenceTimer timer);

    [[nodiscard]] IConnection::ConnectResult open(const ConnectionInfo &info);
    void close();
    /// Why open() failed.
    QString errorString() const;
    bool hasExtension(const QByteArray &name) const { return m_extensions.contains(name); }
    /// What the server said of the latest request that it refused, or that the connection was lost.
    QString failureReason() const { return m_failureReason; }
    /// Whether requests may go before the answers to those that they follow. A server with
    /// OpenSSH's extensions works through its requests one after the other, but the protocol lets
    /// any server take them up in its own order, and answer them so. The first answer that
    /// overtakes that of an earlier request ends this for the rest of the session, and each
    /// request then waits for those before it.
    ///
    /// Nothing that is on its way by then goes wrong, so no answer in order is ever taken for
    /// proof: a request that names the handle of the ones before it is taken up after them by
    /// every server, as the protocol demands whatever order the answers come in; a change that
    /// leaves with its lookups is judged by their answers, which can only find it unsafe where the
    /// order broke (see SftpConnection); and what nothing follows may come in any order.
    bool answersInOrder() const { return m_answersInOrder; }
    /// For a failure that the connection has found, not the server.
    void setFailureReason(const QString &reason) { m_failureReason = reason; }

    /// Queues a request, to leave with the next flush() or receive().
    template<typename... Fields>
    [[nodiscard]] RequestId send(Sftp::Request request, const Fields &...fields)
    {
        const qsizetype start = beginPacket(request, ++m_lastId);
        (Sftp::append(m_outbox, fields), ...);
        endPacket(start);
        return m_lastId;
    }

    void flush();
    /// Waits for the reply. To be called once for each request, unless it is forgotten.
    Sftp::Reply receive(RequestId id);
    /// Drops the reply, now or when it comes, for a request whose outcome nothing hangs on.
    void forget(RequestId id);

    template<typename... Fields>
    Sftp::Reply call(Sftp::Request request, const Fields &...fields)
    {
        return receive(send(request, fields...));
    }

    /// Whether a request that is answered by a status alone has succeeded.
    template<typename... Fields>
    [[nodiscard]] bool perform(Sftp::Request request, const Fields &...fields)
    {
        return call(request, fields...).hasStatus(Sftp::Ok);
    }

private:
    qsizetype beginPacket(Sftp::Request request, RequestId id);
    void endPacket(qsizetype start);
    std::optional<Sftp::Reply> readReply();
    bool fillInbox(qsizetype size);

    SshChannel m_channel;
    QByteArrayList m_extensions;
    QString m_failureReason;
    QByteArray m_outbox;
    QByteArray m_inbox;
    RequestId m_lastId = 0;
    /// The latest request that has been answered.
    RequestId m_lastAnswered = 0;
    bool m_answersInOrder = false;
    /// The requests that are under way, each with its reply once that has come.
    std::unordered_map<RequestId, std::optional<Sftp::Reply>> m_pending;
    std::unordered_set<RequestId> m_forgotten;
};
