#include "models/IconCache.h"

#include "platform/Folders.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QStyle>

namespace {

constexpr QStringView folderSuffix = u"/";

// The desktop has icons only for files that exist, and those of a location need not be on this PC.
QIcon probeIcon(const QString &suffix)
{
    const QFileIconProvider provider;
    const auto folder = Folders::temporary();
    if (folder && !suffix.contains('/')) {
        QFile probe(QDir(*folder).filePath("brackwinTempFileIcon." + suffix));
        if (probe.exists() || probe.open(QIODevice::WriteOnly))
            return provider.icon(QFileInfo(probe));
    }
    return provider.icon(QFileIconProvider::File);
}

} // namespace

// The style loads its icon anew each time, which takes seconds for a tree with a thousand folders.
IconCache::IconCache()
    : m_folderIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
{}

QIcon IconCache::icon(const QString &suffix) const
{
    if (suffix == folderSuffix)
        return m_folderIcon;
    if (const QIcon *cached = m_icons.object(suffix))
        return *cached;
    const QIcon probed = probeIcon(suffix);
    m_icons.insert(suffix, new QIcon(probed));
    return probed;
}

QIcon IconCache::iconForEntry(const QString &name, bool isDir) const
{
    return icon(isDir ? folderSuffix.toString() : QFileInfo(name).suffix().toLower());
}
