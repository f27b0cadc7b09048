#pragma once

#include <QCache>
#include <QIcon>

/// The desktop's icons for types of file, of which the most recently used are kept.
class IconCache
{
public:
    IconCache();

    /// The icon for a lower-case file suffix; "/" stands for a folder.
    QIcon icon(const QString &suffix) const;
    /// The icon for the file or folder with that name or path.
    QIcon iconForEntry(const QString &name, bool isDir) const;

private:
    static constexpr int capacity = 100;

    QIcon m_folderIcon;
    mutable QCache<QString, QIcon> m_icons{capacity};
};
