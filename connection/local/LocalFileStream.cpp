#include "connection/local/LocalFileStream.h"

#include <QString>

#include <cstring>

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
    if (count < 0)
        failed();
    return count > 0 ? count : -1;
}

qint64 LocalFileStream::write(const char *data, qint64 size)
{
    for (qint64 done = 0; done < size && !m_failed;) {
        const ssize_t count = TEMP_FAILURE_RETRY(::write(m_file.get(), data + done, size - done));
        if (count <= 0)
            failed();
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
    return ::fdatasync(m_file.get()) == 0 || failed();
}

bool LocalFileStream::close()
{
    return (m_file.close() || failed()) && !m_failed;
}

QString LocalFileStream::failureReason() const
{
    return m_error ? QString::fromLocal8Bit(::strerror(m_error)) : QString();
}

bool LocalFileStream::failed()
{
    // A write that wrote nothing leaves errno alone: the disk is full.
    m_error = errno ? errno : ENOSPC;
    m_failed = true;
    return false;
}

// The disk works while the copy goes on, so the flush at the end of the run has little left to do.
void LocalFileStream::startWriteBack()
{
    ::sync_file_range(m_file.get(), m_writtenBack, m_written - m_writtenBack,
                      SYNC_FILE_RANGE_WRITE);
    m_writtenBack = m_written;
}
