#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Brackwin {

/// The path of `name` in `folder`; the empty folder is the root.
inline QString joinPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() || folder.endsWith('/') ? folder + name : folder + '/' + name;
}

/// One entry of a location. A default-constructed one is absent.
class FileInfo
{
public:
    /// The kind of an entry. As a listing filter: files, folders, or both.
    enum Type { FileEntry = 0, DirEntry = 1, OtherEntry = 2 };

    FileInfo() = default;
    FileInfo(QString fileName, Type type, qint64 size, qint64 msecsSinceEpoch)
        : m_fileName(std::move(fileName))
        , m_size(type == FileEntry ? size : 0)
        , m_msecsSinceEpoch(msecsSinceEpoch)
        , m_type(type)
    {}

    const QString &fileName() const { return m_fileName; }
    /// The folder that holds the entry, as the caller named it.
    const QString &path() const { return m_path; }
    QString filePath() const { return joinPath(m_path, m_fileName); }
    void setLocation(QString path, QString fileName)
    {
        m_path = std::move(path);
        m_fileName = std::move(fileName);
    }

    /// Links and special files are `OtherEntry`, and count as absent.
    bool exists() const { return m_type != OtherEntry; }
    Type type() const { return m_type; }
    bool isDir() const { return m_type == DirEntry; }
    bool isFile() const { return m_type == FileEntry; }
    qint64 size() const { return m_size; }

    /// The bits of 0777 that say who may read, write and run the file, where the location tells.
    std::optional<uint> permissions() const { return m_permissions; }
    void setPermissions(uint bits) { m_permissions = bits & 0777; }

    /// The time of the last modification.
    qint64 msecsSinceEpoch() const { return m_msecsSinceEpoch; }
    QDateTime date() const
    {
        return exists() ? QDateTime::fromMSecsSinceEpoch(m_msecsSinceEpoch, Qt::UTC) : QDateTime();
    }

private:
    QString m_fileName;
    QString m_path;
    qint64 m_size = 0;
    qint64 m_msecsSinceEpoch = 0;
    Type m_type = OtherEntry;
    std::optional<uint> m_permissions;
};

} // namespace Brackwin
