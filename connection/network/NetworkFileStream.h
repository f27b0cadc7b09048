#pragma once

#include "connection/IFileStream.h"

#include <QByteArray>

#include <memory>

class NetFileStream;

/// A transfer to or from a network PC, in larger pieces than the caller's.
class NetworkFileStream : public IFileStream
{
public:
    enum Direction { Download, Upload };

    NetworkFileStream(std::unique_ptr<NetFileStream> transfer, Direction direction);
    ~NetworkFileStream() override;

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool close() override;

private:
    bool fillBuffer();
    void sendBuffer();

    const std::unique_ptr<NetFileStream> m_transfer;
    const Direction m_direction;
    QByteArray m_buffer;
    /// The part of the buffer that a download has yet to hand out.
    QByteArrayView m_unread;
    bool m_usable = true;
};
