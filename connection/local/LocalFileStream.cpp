#include "connection/local/LocalFileStream.h"

#include <fcntl.h>

namespace {
constexpr qint64 writeBackStep = 8 * 1024 * 1024;
}

LocalFileStream::LocalFileStream(FileDescriptor file)
    : m_file(std::move(file))
{}

qint64 LocalFileStream::read(char *buffer, qint64 maxSize)
{
    const ssize_t count = TEMP_FAILURE_RETRY(::read(m_file.get(), buffer, maxSize));
    m_failed |= count < 0;
    return count > 0 ? count : -1;
}

qint64 LocalFileStream::write(const char *data, qint64 size)
{
    for (qint64 done = 0; done < size && !m_failed;) {
        const ssize_t count = TEMP_FAILURE_RETRY(::write(m_file.get(), data + done, size - done));
        m_failed = count <= 0;
        done += count;
    }
    if (m_failed)
        return -1;
    m_written += size;
    if (m_written - m_writtenBack >= writeBackStep)
        startWriteBack();
    return size;
}

bool LocalFileStream::sync()
{
    return ::fdatasync(m_file.get()) == 0;
}

bool LocalFileStream::close()
{
    return m_file.close() && !m_failed;
}

// The disk works while the copy goes on, so the flush at the end of the run has little left to do.
void LocalFileStream::startWriteBack()
{
    ::sync_file_range(m_file.get(), m_writtenBack, m_written - m_writtenBack,
                      SYNC_FILE_RANGE_WRITE);
    m_writtenBack = m_written;
}
