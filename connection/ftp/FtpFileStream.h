#pragma once

#include "connection/IFileStream.h"

class CurlClient;

/// The download or the upload that a client has started.
class FtpFileStream : public IFileStream
{
public:
    explicit FtpFileStream(CurlClient &client);
    ~FtpFileStream() override;

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool close() final;

private:
    /// Null once the stream is closed.
    CurlClient *m_client;
    bool m_failed = false;
};
