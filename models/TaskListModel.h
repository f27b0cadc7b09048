#pragma once

#include <QAbstractListModel>

class TaskInfo;
class TaskList;

/// One row for each task of a borrowed list: its name, with the icon of its state.
/// A view's current index keeps its row number through every change of the list.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TaskListModel(const TaskList &list, QObject *parent = nullptr);

    /// Null for an index that names no task.
    TaskInfo *taskAt(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TaskList &m_list;
};
