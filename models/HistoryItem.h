#pragma once

#include "models/NodeItem.h"

/// A file or folder as it was at one step of a location's history.
class HistoryItem : public NodeItem
{
public:
    enum Column { NameColumn, StateColumn, SizeColumn, DateColumn };

    HistoryItem(const FileNode &node, int version);

    int version() const { return m_version; }
    /// Shows another step in this row and in those that are built below it.
    void setVersion(int version);

    QVariant data(int column) const override;

private:
    std::unique_ptr<NodeItem> createChild(int position) const override;

    int m_version;
};
