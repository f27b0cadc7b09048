#pragma once

#include "connection/IFileStream.h"
#include "platform/FileDescriptor.h"

/// An open regular file of this computer.
class LocalFileStream : public IFileStream
{
public:
    explicit LocalFileStream(FileDescriptor file);

    qint64 read(char *buffer, qint64 maxSize) override;
    qint64 write(const char *data, qint64 size) override;
    bool sync() override;
    bool close() override;
    QString failureReason() const override;

private:
    void startWriteBack();
    /// Notes why a call failed, and returns false.
    bool failed();

    FileDescriptor m_file;
    qint64 m_written = 0;
    qint64 m_writtenBack = 0;
    bool m_failed = false;
    int m_error = 0;
};
