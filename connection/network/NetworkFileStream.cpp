#include "connection/network/NetworkFileStream.h"

#include "lanvoy/NetFileStream.h"

#include <algorithm>
#include <utility>

namespace {
constexpr qsizetype bufferSize = 128 * 1024;
}

NetworkFileStream::NetworkFileStream(std::unique_ptr<NetFileStream> transfer, Direction direction)
    : m_transfer(std::move(transfer))
    , m_direction(direction)
{}

// An abandoned transfer is ended in order too, so that the connection can go on.
NetworkFileStream::~NetworkFileStream()
{
    static_cast<void>(m_transfer->close());
}

qint64 NetworkFileStream::read(char *buffer, qint64 maxSize)
{
    m_usable &= m_direction == Download;
    if (!m_usable || (m_unread.isEmpty() && !fillBuffer()))
        return -1;
    const qint64 count = std::min<qint64>(maxSize, m_unread.size());
    std::copy_n(m_unread.data(), count, buffer);
    m_unread = m_unread.sliced(count);
    return count;
}

qint64 NetworkFileStream::write(const char *data, qint64 size)
{
    m_usable &= m_direction == Upload;
    for (qint64 done = 0; m_usable && done < size;) {
        const qint64 count = std::min<qint64>(size - done, bufferSize - m_buffer.size());
        m_buffer.append(data + done, count);
        done += count;
        if (m_buffer.size() == bufferSize)
            sendBuffer();
    }
    return m_usable ? size : -1;
}

bool NetworkFileStream::close()
{
    if (m_direction == Upload && m_usable && !m_buffer.isEmpty())
        sendBuffer();
    const bool confirmed = m_transfer->close();
    return std::exchange(m_usable, false) && confirmed;
}

bool NetworkFileStream::fillBuffer()
{
    m_buffer.resize(bufferSize);
    const int count = m_transfer->read(m_buffer.data(), bufferSize);
    m_unread = QByteArrayView(m_buffer).first(std::max(count, 0));
    return count > 0;
}

void NetworkFileStream::sendBuffer()
{
    m_usable = m_transfer->write(m_buffer.constData(), int(m_buffer.size())) >= 0;
    m_buffer.resize(0);
}
