#include "models/ActionItem.h"

#include "engine/actions/TreeComparer.h"

ActionItem::ActionItem(const TreeComparer &comparer, NodePair nodes)
    : NodeItem(*nodes.source)
    , m_comparer(comparer)
    , m_nodes(nodes)
{}

FileAction ActionItem::action() const
{
    return m_comparer.action(sourceNode());
}

QVariant ActionItem::data(int column) const
{
    const FileNode &side = column < ActionColumn ? *sourceNode() : *targetNode();
    const int lastStep = side.snapshotCount() - 1;
    switch (column) {
    case NameColumn:
        return name();
    case ActionColumn:
        return int(action());
    case SourceStateColumn:
    case TargetStateColumn:
        return side.lastChangeStateName();
    case SourceSizeColumn:
    case TargetSizeColumn:
        return sizeCell(side, lastStep);
    case SourceDateColumn:
    case TargetDateColumn:
        return dateCell(side, lastStep);
    default:
        return {};
    }
}

std::unique_ptr<NodeItem> ActionItem::createChild(int position) const
{
    if (!pairAt(position).existsOnEitherSide())
        return nullptr;
    return std::make_unique<ActionItem>(m_comparer, m_nodes.child(position));
}
