#include "models/FileItem.h"

#include <algorithm>

FileItem::FileItem(QVariantList columns, FileItem *parent)
    : m_columns(std::move(columns))
    , m_parent(parent)
{}

FileItem::FileItem(const Brackwin::FileInfo &entry, FileItem *parent)
    : m_columns{entry.fileName(), entry.isDir() ? QVariant("") : QVariant(entry.size()),
                entry.date().toLocalTime()}
    , m_parent(parent)
    , m_path(entry.filePath())
    , m_isDir(entry.isDir())
    , m_mayHaveChildren(entry.isDir())
{}

FileItem *FileItem::child(int row) const
{
    return row >= 0 && row < childCount() ? m_children[row].get() : nullptr;
}

int FileItem::row() const
{
    if (!m_parent)
        return 0;
    const auto &siblings = m_parent->m_children;
    const auto self = std::ranges::find(siblings, this, &std::unique_ptr<FileItem>::get);
    return self == siblings.end() ? -1 : int(self - siblings.begin());
}

void FileItem::append(std::unique_ptr<FileItem> child)
{
    m_children.push_back(std::move(child));
}

int FileItem::sortedRow(const QString &path) const
{
    const auto next = std::ranges::find_if(
        m_children, [&path](const auto &sibling) { return path < sibling->path(); });
    return int(next - m_children.begin());
}

void FileItem::insert(int row, std::unique_ptr<FileItem> child)
{
    m_children.insert(m_children.begin() + row, std::move(child));
}

FileItem *FileItem::childWithPath(const QString &path) const
{
    const auto found = std::ranges::find_if(
        m_children, [&path](const auto &child) { return child->path() == path; });
    return found == m_children.end() ? nullptr : found->get();
}
