#pragma once

#include "models/IconCache.h"
#include "models/NodeItem.h"

#include <QAbstractItemModel>

/// What the models over history trees share. A folder's rows are built when a view first asks for
/// them, so a large tree costs only what the user expands. The trees must outlive the model.
class NodeTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /// These two answer for the root when the index is invalid.
    QString name(const QModelIndex &index) const { return itemAt(index).name(); }
    bool isDir(const QModelIndex &index) const { return itemAt(index).isDir(); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    /// The root is never shown: its children are the top-level rows.
    NodeTreeModel(std::unique_ptr<NodeItem> root, QStringList headers, QObject *parent);

    template<typename Item = NodeItem>
    Item &itemAt(const QModelIndex &index) const
    {
        auto *item = index.isValid() ? static_cast<NodeItem *>(index.internalPointer()) : nullptr;
        return static_cast<Item &>(item ? *item : *m_root);
    }

private:
    std::unique_ptr<NodeItem> m_root;
    QStringList m_headers;
    IconCache m_icons;
};
