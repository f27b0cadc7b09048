#pragma once

#include "connection/IFileStream.h"

#include <functional>

class CurlClient;

/// The download or the upload that a client has started.
class FtpFileStream : public IFileStream
{
public:
    /// Asked at the end of an upload, with the number of bytes that were sent.
    using ArrivalCheck = std::function<bool(qint64 size)>;

    FtpFileStream(CurlClient &client, ArrivalCheck hasArrived);
    ~FtpFileStream() override;

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool close() final;

private:
    /// Null once the stream is closed.
    CurlClient *m_client;
    const ArrivalCheck m_hasArrived;
    qint64 m_written = 0;
    bool m_failed = false;
};
