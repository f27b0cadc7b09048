#pragma once

#include "models/FileTreeModel.h"

#include <QSet>

/// A FileTreeModel with a check box on each row. Checking a folder chooses all that is in it.
class FileSelectModel : public FileTreeModel
{
    Q_OBJECT

public:
    using FileTreeModel::FileTreeModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString keyAt(const QModelIndex &index) const;
    Qt::CheckState checkState(const QString &key) const;
    void choose(const QString &key);
    void drop(const QModelIndex &index);
    void chooseAllBut(const QString &folderKey, const QModelIndex &entry);

    /// The keys of the chosen entries: paths that start with "/", and for folders end with it.
    QSet<QString> m_chosen;
};
