#include "models/HistoryItem.h"

#include "engine/history/FileNode.h"

HistoryItem::HistoryItem(const FileNode &node, int version)
    : NodeItem(node)
    , m_version(version)
{}

void HistoryItem::setVersion(int version)
{
    m_version = version;
    for (const auto &item : children())
        static_cast<HistoryItem &>(*item).setVersion(version);
}

QVariant HistoryItem::data(int column) const
{
    switch (column) {
    case NameColumn:
        return name();
    case StateColumn:
        return node().changeStateName(m_version);
    case SizeColumn:
        return sizeCell(node(), m_version);
    case DateColumn:
        return dateCell(node(), m_version);
    default:
        return {};
    }
}

std::unique_ptr<NodeItem> HistoryItem::createChild(int position) const
{
    const FileNode &child = *node().child(position);
    if (!child.snapshot(m_version).exists())
        return nullptr;
    return std::make_unique<HistoryItem>(child, m_version);
}
