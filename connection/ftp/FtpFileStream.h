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
    };
    /// Asked at the end of an upload, with the number of bytes that were sent.
    using ArrivalCheck = std::function<Arrival(qint64 size)>;

    FtpFileStream(CurlClient &client, ArrivalCheck hasArrived);
    ~FtpFileStream() override;

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool close() final;
    std::optional<Brackwin::FileInfo> closedInfo() const override { return m_closedInfo; }

private:
    /// Null once the stream is closed.
    CurlClient *m_client;
    const ArrivalCheck m_hasArrived;
    qint64 m_written = 0;
    std::optional<Brackwin::FileInfo> m_closedInfo;
    bool m_failed = false;
};
