#pragma once

#include "engine/actions/FileAction.h"
#include "engine/actions/NodePair.h"
#include "models/NodeItem.h"

class TreeComparer;

/// One path of a comparison: its nodes in the two aligned trees, and the action planned for it.
class ActionItem : public NodeItem
{
public:
    enum Column {
        NameColumn,
        SourceStateColumn,
        SourceSizeColumn,
        SourceDateColumn,
        ActionColumn,
        TargetStateColumn,
        TargetSizeColumn,
        TargetDateColumn,
    };

    ActionItem(const TreeComparer &comparer, NodePair nodes);

    FileNode *sourceNode() const { return m_nodes.source; }
    FileNode *targetNode() const { return m_nodes.target; }
    FileAction action() const;

    bool sourceExists() const { return sourceNode()->lastExists(); }
    bool targetExists() const { return targetNode()->lastExists(); }
    bool existsOnEitherSide() const { return sourceExists() || targetExists(); }
    bool bothInSync() const { return sourceNode()->lastInSync() && targetNode()->lastInSync(); }
    bool sizesEqual() const { return sourceNode()->lastSize() == targetNode()->lastSize(); }

    /// The pair of the nodes' children at that position, whether or not it has a row.
    ActionItem pairAt(int position) const { return {m_comparer, m_nodes.child(position)}; }

    QVariant data(int column) const override;

private:
    std::unique_ptr<NodeItem> createChild(int position) const override;

    const TreeComparer &m_comparer;
    NodePair m_nodes;
};
