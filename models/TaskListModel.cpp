#include "models/TaskListModel.h"

#include "engine/task/TaskList.h"

TaskListModel::TaskListModel(const TaskList &list, QObject *parent)
    : QAbstractListModel(parent)
    , m_list(list)
{
    connect(&list, &TaskList::listChanged, this, [this] {
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    });
}

TaskInfo *TaskListModel::taskAt(const QModelIndex &index) const
{
    return index.isValid() && index.row() < m_list.count() ? m_list.at(index.row()) : nullptr;
}

int TaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_list.count();
}

QVariant TaskListModel::data(const QModelIndex &index, int role) const
{
    const TaskInfo *task = taskAt(index);
    if (task && role == Qt::DecorationRole)
        return task->stateIcon();
    if (task && (role == Qt::DisplayRole || role == Qt::EditRole))
        return task->name();
    return {};
}

QVariant TaskListModel::headerData(int, Qt::Orientation orientation, int role) const
{
    return orientation == Qt::Horizontal && role == Qt::DisplayRole ? tr("Task") : QVariant();
}
