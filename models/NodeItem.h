#pragma once

#include <QVariant>

#include <memory>
#include <vector>

class FileNode;

/// One row of a NodeTreeModel. It borrows a node of a history tree and owns the rows below it.
class NodeItem
{
public:
    using Children = std::vector<std::unique_ptr<NodeItem>>;

    virtual ~NodeItem() = default;
    Q_DISABLE_COPY_MOVE(NodeItem)

    const FileNode &node() const { return m_node; }
    QString name() const;
    bool isDir() const;
    /// What the column shows; nothing for one that the row does not have.
    virtual QVariant data(int column) const = 0;

    /// Null for the root.
    NodeItem *parentItem() const { return m_parent; }
    int row() const { return m_row; }

    /// Builds the rows below, unless that has been done. Until then there are none.
    void loadChildren();
    const Children &children() const { return m_children; }
    int childCount() const { return int(m_children.size()); }
    /// Null when the row is out of range.
    NodeItem *child(int row) const;

protected:
    explicit NodeItem(const FileNode &node);

    /// The row for the node's child at that position, or null to leave that child out.
    virtual std::unique_ptr<NodeItem> createChild(int position) const = 0;

    /// What the columns for size and date show of one step of a node's history.
    static QVariant sizeCell(const FileNode &node, int step);
    static QVariant dateCell(const FileNode &node, int step);

private:
    const FileNode &m_node;
    Children m_children;
    NodeItem *m_parent = nullptr;
    int m_row = 0;
    bool m_loaded = false;
};
