#pragma once

#include "lanvoy/Export.h"

#include <QDateTime>
#include <QString>

/// One entry on a server. A default-constructed one is missing.
class LANVOY_EXPORT NetFileInfo
{
public:
    /// The kind of an entry. As a listing filter: files, folders, or both.
    enum NetEntryType { FileEntry = 0, DirEntry = 1, OtherEntry = 2 };

    NetFileInfo() = default;
    NetFileInfo(QString fileName, QString path, qint64 size, QDateTime date, bool exists,
                NetEntryType type);

    QString fileName() const { return m_fileName; }
    /// The folder that holds the entry, as the client named it.
    QString path() const { return m_path; }
    QString filePath() const;
    qint64 size() const { return m_size; }
    /// The time of the last modification, in whole seconds.
    QDateTime date() const { return m_date; }
    bool exists() const { return m_exists; }
    NetEntryType type() const { return m_type; }
    bool isFile() const { return m_type == FileEntry; }
    bool isDir() const { return m_type == DirEntry; }

private:
    QString m_fileName;
    QString m_path;
    qint64 m_size = 0;
    QDateTime m_date;
    bool m_exists = false;
    NetEntryType m_type = OtherEntry;
};
