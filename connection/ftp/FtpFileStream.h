#pragma once

#include "connection/IFileStream.h"

#include <functional>

class CurlClient;

/// The download or the upload that a client has started.
class FtpFileStream : public IFileStream
{
public:
    /// Whether an upload has arrived in full, and the file's size and date if the server told them.
    struct Arrival
    {
        bool isWhole = false;
        std::optional<Brackwin::FileInfo> info;
        /// Why it has not, where there is more to say than that.
        QString failure = {};
    };
    /// Asked at the end of an upload, with the number of bytes that were sent and the local time
    /// when the server said that it had them all.
    using ArrivalCheck = std::function<Arrival(qint64 size, qint64 msecsSinceEpoch)>;
    FtpFileStream(CurlClient &client, ArrivalCheck hasArrived);
    ~FtpFileStream() override;

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool close() final;
    std::optional<Brackwin::FileInfo> closedInfo() const override { return m_closedInfo; }
    QString failureReason() const override { return m_failureReason; }

private:
    /// Null once the stream is closed.
    CurlClient *m_client;
    bool fail(const CurlClient &client);

    const ArrivalCheck m_hasArrived;
    qint64 m_written = 0;
    std::optional<Brackwin::FileInfo> m_closedInfo;
    QString m_failureReason;
    bool m_failed = false;
};
