#include "models/NodeItem.h"

#include "engine/history/FileNode.h"
#include "models/FormatSize.h"

#include <utility>

namespace {

QString blankCell()
{
    return QStringLiteral(" ");
}

} // namespace

NodeItem::NodeItem(const FileNode &node)
    : m_node(node)
{}

QString NodeItem::name() const
{
    return m_node.name();
}

bool NodeItem::isDir() const
{
    return m_node.isDir();
}

void NodeItem::loadChildren()
{
    if (std::exchange(m_loaded, true))
        return;
    for (int position = 0; position < m_node.childCount(); ++position) {
        if (auto item = createChild(position)) {
            item->m_parent = this;
            item->m_row = childCount();
            m_children.push_back(std::move(item));
        }
    }
}

NodeItem *NodeItem::child(int row) const
{
    return row >= 0 && row < childCount() ? m_children[row].get() : nullptr;
}

QVariant NodeItem::sizeCell(const FileNode &node, int step)
{
    const FileSnapshot &snapshot = node.snapshot(step);
    return snapshot.exists() && !node.isDir() ? formatSize(double(snapshot.size())) : blankCell();
}

QVariant NodeItem::dateCell(const FileNode &node, int step)
{
    const FileSnapshot &snapshot = node.snapshot(step);
    return snapshot.exists() ? QVariant(snapshot.date().toLocalTime()) : blankCell();
}
