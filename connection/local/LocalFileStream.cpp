#include "connection/local/LocalFileStream.h"

#include "platform/FolderEntry.h"

#include <QString>

#include <array>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 writeBackStep = 8 * 1024 * 1024;
/// Saves the calls that small blocks would cost, where the kernel cannot copy by itself.
constexpr qint64 bufferSize = 1024 * 1024;
constexpr qint64 firstBlockSize = 16 * 1024;

/// The errors of a copy within the kernel that only say it cannot copy between these two files,
/// as between two file systems.
bool isUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP
           || error == EBADF || error == EPERM;
}

} // namespace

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
    noteWritten(size);
    return size;
}

std::optional<qint64> LocalFileStream::writeFrom(IFileStream &from, qint64 size)
{
    auto *const origin = dynamic_cast<LocalFileStream *>(&from);
    if (!origin)
        return std::nullopt;
    if (m_mayCopyInKernel) {
        const ssize_t count = TEMP_FAILURE_RETRY(
            ::copy_file_range(origin->m_file.get(), nullptr, m_file.get(), nullptr, size, 0));
        // Some file systems that the kernel reads through another say 0 for a file with bytes.
        if (count > 0 || (count == 0 && m_written > 0)) {
            noteWritten(count);
            return count;
        }
        if (count < 0 && !isUnsupported(errno)) {
            failed();
            return -1;
        }
        m_mayCopyInKernel = false;
    }
    return copyThroughBuffer(*origin, size);
}

// The kernel says 0 at the end of an empty file as it does where it reads through another file
// system, so every empty file comes here, to a read that finds the end at once. A block on the
// stack does for that and for a small file; the large buffer is made for a file that fills it.
qint64 LocalFileStream::copyThroughBuffer(LocalFileStream &from, qint64 size)
{
    if (m_buffer.empty()) {
        std::array<char, firstBlockSize> block;
        const qint64 count = from.read(block.data(), std::min(size, firstBlockSize));
        if (count < 0)
            return from.m_failed ? -1 : 0;
        if (count == firstBlockSize)
            m_buffer.resize(bufferSize);
        return write(block.data(), count);
    }
    const qint64 count = from.read(m_buffer.data(), std::min(size, bufferSize));
    if (count < 0)
        return from.m_failed ? -1 : 0;
    return write(m_buffer.data(), count);
}

void LocalFileStream::noteWritten(qint64 size)
{
    m_hasWritten = true;
    m_written += size;
    if (m_written - m_writtenBack >= writeBackStep)
        startWriteBack();
}

bool LocalFileStream::sync()
{
    return ::fdatasync(m_file.get()) == 0 || failed();
}

bool LocalFileStream::close()
{
    const auto status = m_hasWritten ? FolderEntry::statusOf(m_file) : std::nullopt;
    if (!(m_file.close() || failed()) || m_failed)
        return false;
    if (status) {
        m_closedInfo.emplace(QString(), Brackwin::FileInfo::FileEntry, status->size,
                             status->msecsSinceEpoch);
        m_closedInfo->setPermissions(status->permissions);
    }
    return true;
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
