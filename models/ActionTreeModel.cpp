#include "models/ActionTreeModel.h"

#include "engine/actions/TreeComparer.h"

#include <QColor>
#include <QSize>

namespace {

using enum FileAction;

constexpr QSize actionCellSize(100, 20);

QStringList headers(bool backupHeaders)
{
    const auto tr = [](const char *text) { return ActionTreeModel::tr(text); };
    return {tr("Name"),
            backupHeaders ? tr("Backup State") : tr("Source State"),
            backupHeaders ? tr("Backup Size") : tr("Source Size"),
            backupHeaders ? tr("Backup Date") : tr("Source Date"),
            tr("Action"),
            tr("Target State"),
            tr("Target Size"),
            tr("Target Date")};
}

/// An action colours the side that it changes.
QColor sideColor(FileAction action, bool isSource)
{
    constexpr QColor red(243, 128, 131);
    constexpr QColor green(143, 212, 135);
    constexpr QColor yellow(254, 245, 138);
    constexpr QColor blue(156, 181, 222);
    constexpr QColor teal(124, 203, 187);

    if (action == DeleteBoth || action == (isSource ? DeleteSource : DeleteTarget))
        return red;
    if (action == (isSource ? CopyToSource : CopyToTarget))
        return green;
    if (action == Multiple || action == (isSource ? OverwriteSource : OverwriteTarget))
        return yellow;
    if (action == Conflict)
        return blue;
    return action == Skip ? teal : QColor(Qt::white);
}

/// What an action that was chosen for a folder means for one of its children.
FileAction derivedAction(const ActionItem &child, FileAction chosen)
{
    switch (chosen) {
    case Equal: {
        const bool looksEqual = child.sizesEqual() && child.sourceExists() == child.targetExists();
        return child.bothInSync() || looksEqual ? Equal : Skip;
    }
    // With nothing to overwrite it from, the file could only fail the run.
    case OverwriteSource:
        return child.targetExists() ? chosen : Skip;
    case OverwriteTarget:
        return child.sourceExists() ? chosen : Skip;
    default:
        return chosen;
    }
}

} // namespace

ActionTreeModel::ActionTreeModel(TreeComparer &comparer, bool backupHeaders, QObject *parent)
    : NodeTreeModel(std::make_unique<ActionItem>(comparer, comparer.roots()),
                    headers(backupHeaders), parent)
    , m_comparer(comparer)
{}

QVariant ActionTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const auto &item = itemAt<ActionItem>(index);
    const bool isActionCell = index.column() == ActionItem::ActionColumn;
    switch (role) {
    case Qt::SizeHintRole:
        return isActionCell ? actionCellSize : QVariant();
    case Qt::BackgroundRole:
        return isActionCell ? QVariant()
                            : sideColor(item.action(), index.column() < ActionItem::ActionColumn);
    case SourceExistsRole:
        return item.sourceExists();
    case TargetExistsRole:
        return item.targetExists();
    case InSyncRole:
        return item.bothInSync();
    case MultipleRole:
        return item.action() == Multiple;
    case SizesEqualRole:
        return item.sizesEqual();
    case IsDirRole:
        return item.isDir();
    default:
        return NodeTreeModel::data(index, role);
    }
}

bool ActionTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!flags(index).testFlag(Qt::ItemIsEditable) || role != Qt::EditRole)
        return false;
    const auto action = FileAction(value.toInt());
    if (action == Multiple)
        return true;

    const auto &item = itemAt<ActionItem>(index);
    m_comparer.setAction(item.sourceNode(), action);
    setChildrenActions(item, action);
    updateParentActions(index);
    announceRow(index);
    // One signal stands for all the rows below. With one for each open folder, a view would measure
    // its name column that many times.
    if (item.childCount() > 0) {
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }
    return true;
}

Qt::ItemFlags ActionTreeModel::flags(const QModelIndex &index) const
{
    if (index.column() == ActionItem::ActionColumn)
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return NodeTreeModel::flags(index);
}

// This walks the trees and not the rows, most of which are never built.
void ActionTreeModel::setChildrenActions(const ActionItem &folder, FileAction action)
{
    for (int position = 0; position < folder.node().childCount(); ++position) {
        const ActionItem child = folder.pairAt(position);
        // The trees also remember paths that are long gone, to which nothing can be done.
        if (!child.existsOnEitherSide())
            continue;
        const FileAction derived = derivedAction(child, action);
        m_comparer.setAction(child.sourceNode(), derived);
        setChildrenActions(child, derived);
    }
}

void ActionTreeModel::updateParentActions(const QModelIndex &index)
{
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
        const auto &folder = itemAt<ActionItem>(above);
        FileNode *source = folder.sourceNode();
        m_comparer.setAction(source, m_comparer.folderAction(source, folder.targetNode(), false));
        announceRow(above);
    }
}

void ActionTreeModel::announceRow(const QModelIndex &index)
{
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
}
