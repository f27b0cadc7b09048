#pragma once

#include "connection/FileInfo.h"

#include <QVariantList>

#include <memory>
#include <vector>

/// One row of a FileTreeModel. It owns the rows below it.
class FileItem
{
public:
    /// A row that stands for the location's root folder.
    FileItem(QVariantList columns, FileItem *parent);
    FileItem(const Brackwin::FileInfo &entry, FileItem *parent);

    FileItem *parent() const { return m_parent; }
    /// Null when the row is out of range.
    FileItem *child(int row) const;
    int childCount() const { return int(m_children.size()); }
    int row() const;

    int columnCount() const { return int(m_columns.size()); }
    QVariant value(int column) const { return m_columns.value(column); }
    const QString &path() const { return m_path; }
    bool isDir() const { return m_isDir; }

    /// True for a folder until it has been listed and found empty.
    bool mayHaveChildren() const { return m_mayHaveChildren; }
    void setMayHaveChildren(bool may) { m_mayHaveChildren = may; }
    /// Whether its children are there, because it has been listed.
    bool isListed() const { return m_isListed; }
    void setListed() { m_isListed = true; }

    void append(std::unique_ptr<FileItem> child);
    /// Where a child with that path goes: before the first one with a greater path.
    int sortedRow(const QString &path) const;
    void insert(int row, std::unique_ptr<FileItem> child);
    /// Null when there is none.
    FileItem *childWithPath(const QString &path) const;

private:
    std::vector<std::unique_ptr<FileItem>> m_children;
    QVariantList m_columns;
    FileItem *m_parent;
    QString m_path;
    bool m_isDir = true;
    bool m_mayHaveChildren = true;
    bool m_isListed = false;
};
