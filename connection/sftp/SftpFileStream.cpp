#include "connection/sftp/SftpFileStream.h"

using Sftp::Request;

namespace {
/// The most that every server has to accept.
constexpr quint32 blockSize = 32768;
constexpr size_t maxBlocksUnderWay = 64;
const QByteArray syncExtension = QByteArrayLiteral("fsync@openssh.com");
} // namespace

SftpFileStream::SftpFileStream(SftpSession &session, QByteArray handle, Direction direction)
    : m_session(session)
    , m_handle(std::move(handle))
    , m_direction(direction)
{}

SftpFileStream::~SftpFileStream()
{
    static_cast<void>(close());
}

qint64 SftpFileStream::read(char *buffer, qint64 maxSize)
{
    if (m_unread.isEmpty() && m_isOpen && !m_failed && !m_atEnd)
        receiveBlock();
    if (m_unread.isEmpty())
        return -1;
    const qint64 count = std::min<qint64>(maxSize, m_unread.size());
    std::copy_n(m_unread.data(), count, buffer);
    m_unread = m_unread.sliced(count);
    return count;
}

qint64 SftpFileStream::write(const char *data, qint64 size)
{
    m_failed |= !m_isOpen;
    m_isSynced = false;
    for (qint64 done = 0; done < size && !m_failed;) {
        const qint64 count = std::min<qint64>(size - done, blockSize - m_unsent.size());
        m_unsent.append(data + done, count);
        done += count;
        if (m_unsent.size() == blockSize) {
            sendBlock();
            m_session.flush();
            confirmWrites(maxBlocksUnderWay);
        }
    }
    return m_failed ? -1 : size;
}

bool SftpFileStream::sync()
{
    if (m_isOpen && canSync()) {
        sendBlock();
        const SftpSession::RequestId syncing = sendSync();
        confirmWrites(0);
        m_failed |= !m_session.receive(syncing).hasStatus(Sftp::Ok);
        m_isSynced = !m_failed;
    }
    return m_isOpen && !m_failed;
}

bool SftpFileStream::canSync() const
{
    return m_direction == Upload && m_session.hasExtension(syncExtension);
}

// The writes and the sync name one handle, which every server takes up in the order they came, so
// the sync may follow writes that have not been answered. Where the server has answered out of
// order, it waits for them all the same: such a server works on several requests at once, and a
// sync that overtook a write would not say so.
SftpSession::RequestId SftpFileStream::sendSync()
{
    if (!m_session.answersInOrder())
        confirmWrites(0);
    return m_session.send(Request::Extended, syncExtension, m_handle);
}

bool SftpFileStream::close()
{
    if (!std::exchange(m_isOpen, false))
        return false;
    if (m_direction == Download && m_session.answersInOrder()) {
        // What was read is in hand, and such a server closes the file before it takes up the next
        // request, so nothing waits for the closing. Should the order break on the way, a read
        // that came too late changes nothing, and its answer is dropped.
        for (; !m_reads.empty(); m_reads.pop_front())
            m_session.forget(m_reads.front());
        m_session.forget(m_session.send(Request::Close, m_handle));
        return !m_failed;
    }
    sendBlock();
    // A file that the caller renames next is to be whole under its new name after a power cut on
    // the server. Where the server answers in order, the sync goes with the close; elsewhere the
    // close could overtake it, and the sync would then fail the copy for nothing.
    std::optional<SftpSession::RequestId> syncing;
    if (canSync() && !m_isSynced && !m_failed)
        syncing = sendSync();
    if (syncing && !m_session.answersInOrder())
        m_failed |= !m_session.receive(*std::exchange(syncing, std::nullopt)).hasStatus(Sftp::Ok);
    // Asked together with the close, the file's facts spare the caller a question afterwards.
    const auto asking = m_direction == Upload
                            ? std::optional(m_session.send(Request::FileStat, m_handle))
                            : std::nullopt;
    const auto closing = m_session.send(Request::Close, m_handle);
    dropReads();
    confirmWrites(0);
    const bool synced = !syncing || m_session.receive(*syncing).hasStatus(Sftp::Ok);
    const auto info = asking ? m_session.receive(*asking).attributes() : std::nullopt;
    const bool closed = m_session.receive(closing).hasStatus(Sftp::Ok) && !m_failed && synced;
    if (closed && info && info->isFile())
        m_closedInfo = info;
    return closed;
}

void SftpFileStream::receiveBlock()
{
    while (m_reads.size() < m_readAhead) {
        const quint64 offset = m_offset + m_reads.size() * blockSize;
        m_reads.push_back(m_session.send(Request::Read, m_handle, offset, blockSize));
    }
    m_block = m_session.receive(m_reads.front());
    m_reads.pop_front();
    m_unread = m_block.data().value_or(QByteArrayView());
    m_offset += m_unread.size();
    m_atEnd = m_block.hasStatus(Sftp::EndOfFile);
    m_failed |= m_unread.isEmpty() && !m_atEnd;

    if (m_unread.size() == blockSize) {
        m_readAhead = std::min(2 * m_readAhead, maxBlocksUnderWay);
    } else {
        // A short block need not be the last one, and those asked for after it would leave a gap.
        dropReads();
        m_readAhead = 1;
    }
}

void SftpFileStream::dropReads()
{
    for (; !m_reads.empty(); m_reads.pop_front())
        m_session.receive(m_reads.front());
}

void SftpFileStream::sendBlock()
{
    if (m_unsent.isEmpty())
        return;
    m_writes.push_back(m_session.send(Request::Write, m_handle, m_offset, m_unsent));
    m_offset += m_unsent.size();
    m_unsent.resize(0);
}

void SftpFileStream::confirmWrites(size_t keep)
{
    for (; m_writes.size() > keep; m_writes.pop_front())
        m_failed |= !m_session.receive(m_writes.front()).hasStatus(Sftp::Ok);
}
