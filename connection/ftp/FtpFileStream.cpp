#include "connection/ftp/FtpFileStream.h"

#include "connection/ftp/CurlClient.h"

#include <QDateTime>

FtpFileStream::FtpFileStream(CurlClient &client, ArrivalCheck hasArrived)
    : m_client(&client)
    , m_hasArrived(std::move(hasArrived))
{}

FtpFileStream::~FtpFileStream()
{
    static_cast<void>(close());
}

qint64 FtpFileStream::read(char *buffer, qint64 maxSize)
{
    m_failed |= !m_client || m_client->mode() != CurlClient::Download;
    return !m_failed && m_client->waitUntilReady() ? m_client->read(buffer, maxSize) : -1;
}

// A write fails where the server has ended the upload, as it does when its disk is full, and the
// copy then ends without a close that would say why.
qint64 FtpFileStream::write(const char *data, qint64 size)
{
    if (!m_failed && m_client && !m_client->write({data, size})) {
        m_failed = true;
        fail(*m_client);
    }
    m_failed = m_failed || !m_client;
    m_written += size;
    return m_failed ? -1 : size;
}

bool FtpFileStream::close()
{
    CurlClient *client = std::exchange(m_client, nullptr);
    if (!client)
        return false;
    // An upload is never cut off: the server could still be writing when the name is used again.
    if (client->mode() == CurlClient::Upload) {
        if (!client->finish() || m_failed)
            return fail(*client);
        const Arrival arrival = m_hasArrived(m_written, QDateTime::currentMSecsSinceEpoch());
        m_closedInfo = arrival.isWhole ? arrival.info : std::nullopt;
        m_failureReason = arrival.failure;
        return arrival.isWhole;
    }
    if (client->result())
        return (client->finish() && !m_failed) || fail(*client);
    client->abandon();
    return !m_failed;
}

/// Keeps what libcurl or the server said of the failure. Where a write failed on the data
/// connection that the server had closed, libcurl has said nothing.
bool FtpFileStream::fail(const CurlClient &client)
{
    m_failureReason = client.errorString();
    const FtpReply reply = client.lastReply();
    if (m_failureReason.isEmpty()) {
        m_failureReason = reply.code == 0 || reply.isPositive()
                              ? QString("The connection to the server was lost.")
                              : QString::fromUtf8(reply.reason());
    }
    return false;
}
