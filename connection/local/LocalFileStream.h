#pragma once

#include "connection/IFileStream.h"
#include "platform/FileDescriptor.h"

#include <vector>

/// An open regular file of this computer.
class LocalFileStream : public IFileStream
{
public:
    explicit LocalFileStream(FileDescriptor file);

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    /// From another file of this computer: within the kernel where it can, which also shares the
    /// blocks where the file system can, and otherwise through a large buffer.
    std::optional<qint64> writeFrom(IFileStream &from, qint64 size) override;
    bool sync() override;
    bool close() override;
    /// Saves the question that would follow for a file that has been written.
    std::optional<Brackwin::FileInfo> closedInfo() const override { return m_closedInfo; }
    QString failureReason() const override;

private:
    qint64 copyThroughBuffer(LocalFileStream &from, qint64 size);
    void noteWritten(qint64 size);
    void startWriteBack();
    /// Notes why a call failed, and returns false.
    bool failed();

    FileDescriptor m_file;
    qint64 m_written = 0;
    qint64 m_writtenBack = 0;
    bool m_failed = false;
    bool m_hasWritten = false;
    std::optional<Brackwin::FileInfo> m_closedInfo;
    int m_error = 0;
    /// Whether the kernel may still copy between the two files by itself.
    bool m_mayCopyInKernel = true;
    std::vector<char> m_buffer;
};
