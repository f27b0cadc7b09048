#pragma once

#include "connection/IFileStream.h"
#include "connection/sftp/SftpSession.h"

#include <deque>

/// An open file of an SFTP server, with a bounded number of blocks on their way.
class SftpFileStream : public IFileStream
{
public:
    enum Direction { Download, Upload };

    SftpFileStream(SftpSession &session, QByteArray handle, Direction direction);
    ~SftpFileStream() override;

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool sync() override;
    bool close() final;
    std::optional<Brackwin::FileInfo> closedInfo() const override { return m_closedInfo; }
    QString failureReason() const override { return m_session.failureReason(); }

private:
    void receiveBlock();
    void dropReads();
    void sendBlock();
    void confirmWrites(size_t keep);
    SftpSession::RequestId sendSync();
    bool canSync() const;

    SftpSession &m_session;
    QByteArray m_handle;
    Direction m_direction;
    std::optional<Brackwin::FileInfo> m_closedInfo;
    bool m_isOpen = true;
    bool m_failed = false;
    /// The end of what has been received or sent.
    quint64 m_offset = 0;

    std::deque<SftpSession::RequestId> m_reads;
    size_t m_readAhead = 1;
    Sftp::Reply m_block;
    QByteArrayView m_unread;
    bool m_atEnd = false;

    std::deque<SftpSession::RequestId> m_writes;
    QByteArray m_unsent;
    /// Whether the server has put all that was written on its disk.
    bool m_isSynced = false;
};
