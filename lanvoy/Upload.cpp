#include "lanvoy/Upload.h"

#include "lanvoy/Protocol.h"

Upload::Upload(FolderEntry entry)
    : m_entry(std::move(entry))
    , m_file(m_entry.openForWriting())
    , m_written(FolderEntry::statusOf(m_file))
{}

bool Upload::append(QByteArrayView data)
{
    m_buffer.append(data);
    return m_buffer.size() < Protocol::ChunkLimit || flush();
}

bool Upload::finish()
{
    return flush() && m_file.close();
}

// A broken connection can go unnoticed for hours, long after the client has sent the file again.
void Upload::discard() const
{
    if (m_written && m_entry.status() == m_written)
        static_cast<void>(m_entry.removeFile());
}

bool Upload::flush()
{
    for (QByteArrayView left = m_buffer; !left.isEmpty();) {
        const ssize_t count = TEMP_FAILURE_RETRY(::write(m_file.get(), left.data(), left.size()));
        if (count <= 0)
            return false;
        left = left.sliced(count);
    }
    m_buffer.resize(0);
    m_written = FolderEntry::statusOf(m_file);
    return true;
}
