#include "lanvoy/NetFileInfo.h"

NetFileInfo::NetFileInfo(QString fileName, QString path, qint64 size, QDateTime date, bool exists,
                         NetEntryType type)
    : m_fileName(std::move(fileName))
    , m_path(std::move(path))
    , m_size(size)
    , m_date(std::move(date))
    , m_exists(exists)
    , m_type(type)
{}

QString NetFileInfo::filePath() const
{
    if (m_path.isEmpty() || m_path.endsWith('/'))
        return m_path + m_fileName;
    return m_path + '/' + m_fileName;
}
