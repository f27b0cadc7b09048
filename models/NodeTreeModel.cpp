#include "models/NodeTreeModel.h"

NodeTreeModel::NodeTreeModel(std::unique_ptr<NodeItem> root, QStringList headers, QObject *parent)
    : QAbstractItemModel(parent)
    , m_root(std::move(root))
    , m_headers(std::move(headers))
{
    m_root->loadChildren();
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column, itemAt(parent).child(row))
                                         : QModelIndex();
}

QModelIndex NodeTreeModel::parent(const QModelIndex &index) const
{
    const NodeItem *folder = itemAt(index).parentItem();
    if (!folder || folder == m_root.get())
        return {};
    return createIndex(folder->row(), 0, folder);
}

int NodeTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!hasChildren(parent))
        return 0;
    NodeItem &folder = itemAt(parent);
    folder.loadChildren();
    return folder.childCount();
}

int NodeTreeModel::columnCount(const QModelIndex &) const
{
    return int(m_headers.size());
}

bool NodeTreeModel::hasChildren(const QModelIndex &parent) const
{
    return parent.column() <= 0 && isDir(parent);
}

QVariant NodeTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return itemAt(index).data(index.column());
    if (role == Qt::DecorationRole && index.column() == 0)
        return m_icons.iconForEntry(name(index), isDir(index));
    return {};
}

QVariant NodeTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section >= 0 && section < m_headers.size() ? m_headers[section] : QVariant();
}

Qt::ItemFlags NodeTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
