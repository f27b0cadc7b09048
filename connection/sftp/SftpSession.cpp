#include "connection/sftp/SftpSession.h"

#include "connection/Logging.h"

#include <QtEndian>

namespace {

constexpr qsizetype lengthSize = sizeof(quint32);
constexpr quint32 maxReplySize = 4 * 1024 * 1024;

/// A request without its length: its kind, its number and, where it has one, its first name.
QByteArray describeRequest(QByteArrayView packet)
{
    using enum Sftp::Request;
    const std::pair<Sftp::Request, const char *> kinds[] = {
        {Init, "init"},       {Open, "open"},      {Close, "close"},      {Read, "read"},
        {Write, "write"},     {LinkStat, "lstat"}, {FileStat, "fstat"},   {OpenDir, "opendir"},
        {ReadDir, "readdir"}, {Remove, "remove"},  {MakeDir, "mkdir"},    {RemoveDir, "rmdir"},
        {Stat, "stat"},       {Rename, "rename"},  {Extended, "extended"}};
    const auto kind = Sftp::Request(quint8(packet[0]));
    const auto known =
        std::ranges::find(kinds, kind, &std::pair<Sftp::Request, const char *>::first);
    QByteArray text = known == std::end(kinds) ? QByteArray::number(quint8(packet[0]))
                                               : QByteArray(known->second);
    text += " #" + QByteArray::number(qFromBigEndian<quint32>(packet.data() + 1));
    const Sftp::Request named[] = {Open,      LinkStat, OpenDir, Remove,  MakeDir,
                                   RemoveDir, Stat,     Rename,  Extended};
    const QByteArrayView fields = packet.sliced(1 + sizeof(quint32));
    if (std::ranges::find(named, kind) == std::end(named) || fields.size() < lengthSize)
        return text;
    const qsizetype size = qFromBigEndian<quint32>(fields.data());
    return text + ' '
           + fields.sliced(lengthSize)
                 .first(std::min(size, fields.size() - lengthSize))
                 .toByteArray();
}

/// What a reply says, in a few words.
QByteArray describeReply(const Sftp::Reply &reply)
{
    QByteArray text = "#" + QByteArray::number(reply.id()) + " ";
    if (reply.hasStatus(Sftp::Ok))
        return text + "ok";
    if (reply.hasStatus(Sftp::EndOfFile))
        return text + "end of file";
    if (const auto failure = reply.failure())
        return text + "refused: " + failure->toUtf8();
    if (const auto data = reply.data())
        return text + QByteArray::number(data->size()) + " bytes";
    if (const auto names = reply.names())
        return text + QByteArray::number(names->size()) + " names";
    if (reply.handle())
        return text + "a handle";
    if (reply.attributes())
        return text + "attributes";
    if (reply.extensions())
        return text + "the version";
    return text + "not understood";
}

} // namespace

SftpSession::SftpSession(SilenceTimer timer)
    : m_channel(std::move(timer))
{}

IConnection::ConnectResult SftpSession::open(const ConnectionInfo &info)
{
    close();
    if (const auto result = m_channel.open(info); result != IConnection::ConnectOk)
        return result;
    // The first packet of each side has the version where the others have a request's number.
    endPacket(beginPacket(Sftp::Request::Init, Sftp::protocolVersion));
    const auto extensions = receive(Sftp::protocolVersion).extensions();
    m_extensions = extensions.value_or(QByteArrayList());
    m_answersInOrder = hasExtension("posix-rename@openssh.com");
    m_lastAnswered = 0;
    qCDebug(lcSftp).noquote() << "extensions:" << m_extensions.join(' ');
    return extensions ? IConnection::ConnectOk : IConnection::ConnectUnreachable;
}

void SftpSession::close()
{
    m_channel.close();
    m_outbox.clear();
    m_inbox.clear();
    m_pending.clear();
    m_forgotten.clear();
}

QString SftpSession::errorString() const
{
    const QString reason = m_channel.errorString();
    return reason.isEmpty() ? "The server's SFTP service did not start." : reason;
}

void SftpSession::flush()
{
    if (m_channel.write(m_outbox))
        m_outbox.resize(0);
    else
        close();
}

Sftp::Reply SftpSession::receive(RequestId id)
{
    flush();
    while (m_pending.contains(id) && !m_pending[id]) {
        auto reply = readReply();
        if (reply && lcSftp().isDebugEnabled())
            qCDebug(lcSftp).noquote() << "<-" << describeReply(*reply);
        const auto request = reply ? m_pending.find(reply->id()) : m_pending.end();
        if (request == m_pending.end() || request->second) {
            close();
            continue;
        }
        // Each request has one answer, so the answers come in order while their numbers grow.
        m_answersInOrder &= request->first > m_lastAnswered;
        m_lastAnswered = std::max(m_lastAnswered, request->first);
        if (m_forgotten.erase(request->first))
            m_pending.erase(request);
        else
            request->second = std::move(reply);
    }
    auto request = m_pending.extract(id);
    if (!request || !request.mapped()) {
        m_failureReason = "The connection to the server was lost.";
        return {};
    }
    if (const auto failure = request.mapped()->failure())
        m_failureReason = *failure;
    return std::move(*request.mapped());
}

void SftpSession::forget(RequestId id)
{
    const auto request = m_pending.find(id);
    if (request == m_pending.end())
        return;
    if (request->second)
        m_pending.erase(request);
    else
        m_forgotten.insert(id);
}

qsizetype SftpSession::beginPacket(Sftp::Request request, RequestId id)
{
    const qsizetype start = m_outbox.size();
    m_outbox.append(lengthSize, '\0').append(char(request));
    Sftp::append(m_outbox, id);
    m_pending.try_emplace(id);
    return start;
}

void SftpSession::endPacket(qsizetype start)
{
    qToBigEndian(quint32(m_outbox.size() - start - lengthSize), m_outbox.data() + start);
    if (lcSftp().isDebugEnabled())
        qCDebug(lcSftp).noquote() << "->"
                                  << describeRequest(
                                         QByteArrayView(m_outbox).sliced(start + lengthSize));
}

std::optional<Sftp::Reply> SftpSession::readReply()
{
    if (!fillInbox(lengthSize))
        return std::nullopt;
    const auto size = qFromBigEndian<quint32>(m_inbox.constData());
    if (size > maxReplySize || !fillInbox(lengthSize + size))
        return std::nullopt;
    Sftp::Reply reply(m_inbox.sliced(lengthSize, size));
    m_inbox.remove(0, lengthSize + size);
    return reply;
}

bool SftpSession::fillInbox(qsizetype size)
{
    while (m_inbox.size() < size) {
        if (!m_channel.readInto(m_inbox))
            return false;
    }
    return true;
}
