#pragma once

#include "platform/FolderEntry.h"

/// The file that an upload is written to, through a small buffer.
class Upload
{
public:
    /// Creates or truncates the file.
    explicit Upload(FolderEntry entry);

    bool isOpen() const { return bool(m_file); }
    [[nodiscard]] bool append(QByteArrayView data);
    /// Writes what is left and closes the file.
    [[nodiscard]] bool finish();
    /// Deletes the partial file, unless the name has been given other contents since.
    void discard() const;

private:
    bool flush();

    const FolderEntry m_entry;
    FileDescriptor m_file;
    /// The file as this upload last left it.
    std::optional<FolderEntry::Status> m_written;
    QByteArray m_buffer;
};
