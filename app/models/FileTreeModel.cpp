#include "app/models/FileTreeModel.h"

#include <QDebug>

using Brackwin::FileInfo;

namespace {

QVariantList headers(bool foldersOnly)
{
    return foldersOnly ? QVariantList{"Name"} : QVariantList{"Name", "Size", "Date Modified"};
}

} // namespace

FileTreeModel::FileTreeModel(std::unique_ptr<IConnection> connection, const QString &rootLabel,
                             bool foldersOnly, QObject *parent)
    : QAbstractItemModel(parent)
    , m_connection(std::move(connection))
    , m_root(std::make_unique<FileItem>(headers(foldersOnly), nullptr))
    , m_foldersOnly(foldersOnly)
    , m_loginResult(m_connection->connect())
{
    if (m_loginResult != IConnection::ConnectOk) {
        qDebug("Connection login error");
        m_root->setMayHaveChildren(false);
        return;
    }
    const auto columns = foldersOnly ? QVariantList{rootLabel} : QVariantList{rootLabel, "", ""};
    m_root->append(std::make_unique<FileItem>(columns, m_root.get()));
    populate(*m_root->child(0));
}

FileTreeModel::~FileTreeModel()
{
    m_connection->disconnect();
}

QString FileTreeModel::filePath(const QModelIndex &index) const
{
    return itemAt(index).path();
}

bool FileTreeModel::isDir(const QModelIndex &index) const
{
    return itemAt(index).isDir();
}

bool FileTreeModel::createFolder(const QModelIndex &parent, const QString &name)
{
    FileItem &item = itemAt(parent);
    const QString path = Brackwin::joinPath(item.path(), name);
    if (!IConnection::isValidName(name) || !m_connection->makeDir(path))
        return false;

    const bool wasListed = item.childCount() > 0;
    emit layoutAboutToBeChanged();
    if (wasListed) {
        FileInfo entry = m_connection->fileInfo(path).value_or(FileInfo());
        if (!entry.isDir())
            entry = FileInfo(name, FileInfo::DirEntry, 0, QDateTime::currentMSecsSinceEpoch());
        entry.setLocation(item.path(), name);
        item.insertSorted(std::make_unique<FileItem>(entry, &item));
        updatePersistentRows();
    } else if (item.childCount() == 0) { // Whoever heard the signal may have had it listed.
        populate(item);
    }
    emit layoutChanged();
    return true;
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column, itemAt(parent).child(row));
}

QModelIndex FileTreeModel::parent(const QModelIndex &index) const
{
    const FileItem *parent = itemAt(index).parent();
    return parent && parent != m_root.get() ? createIndex(parent->row(), 0, parent) : QModelIndex();
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!hasChildren(parent))
        return 0;
    FileItem &item = itemAt(parent);
    if (item.childCount() == 0)
        populate(item);
    return item.childCount();
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return m_root->columnCount();
}

bool FileTreeModel::hasChildren(const QModelIndex &parent) const
{
    return parent.column() <= 0 && itemAt(parent).mayHaveChildren();
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const FileItem &item = itemAt(index);
    if (role == Qt::DecorationRole && index.column() == 0)
        return m_icons.iconForEntry(item.path(), item.isDir());
    return role == Qt::DisplayRole ? item.value(index.column()) : QVariant();
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const bool isTitle = orientation == Qt::Horizontal && role == Qt::DisplayRole;
    return isTitle ? m_root->value(section) : QVariant();
}

FileItem &FileTreeModel::itemAt(const QModelIndex &index) const
{
    return index.isValid() ? *static_cast<FileItem *>(index.internalPointer()) : *m_root;
}

void FileTreeModel::populate(FileItem &item) const
{
    const auto filter = m_foldersOnly ? FileInfo::DirEntry : FileInfo::OtherEntry;
    const auto entries = m_connection->infoDir(item.path(), filter).value_or(QList<FileInfo>());
    for (const FileInfo &entry : entries)
        item.append(std::make_unique<FileItem>(entry, &item));
    item.setMayHaveChildren(!entries.isEmpty());
}

// Views remember their current and expanded rows by number, and a new row shifts those after it.
void FileTreeModel::updatePersistentRows()
{
    for (const QModelIndex &index : persistentIndexList()) {
        const FileItem &item = itemAt(index);
        changePersistentIndex(index, createIndex(item.row(), index.column(), &item));
    }
}
