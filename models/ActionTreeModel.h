#pragma once

#include "models/ActionItem.h"
#include "models/NodeTreeModel.h"

/// The actions that a comparer has planned, one row for each path that exists on either side.
/// An edit goes straight into the comparer's table: down to all that is below the row, and up into
/// the folders above it. The comparer's run must be waiting for as long as the model lives.
class ActionTreeModel : public NodeTreeModel
{
    Q_OBJECT

public:
    /// Facts about a row, as bools, which every one of its columns answers.
    enum Role {
        SourceExistsRole = Qt::UserRole,
        TargetExistsRole,
        InSyncRole,
        MultipleRole,
        SizesEqualRole,
        IsDirRole,
    };

    /// With `backupHeaders` the Source side is headed "Backup", which is what it is in a restore.
    ActionTreeModel(TreeComparer &comparer, bool backupHeaders, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void setChildrenActions(const ActionItem &folder, FileAction action);
    void updateParentActions(const QModelIndex &index);
    void announceRow(const QModelIndex &index);

    TreeComparer &m_comparer;
};
