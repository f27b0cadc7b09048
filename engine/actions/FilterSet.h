#pragma once

#include <QStringList>

class FileNode;

/// A task's filters: "*.ext" for an extension, "*/name" for a name and "/path" for a path.
class FilterSet
{
public:
    explicit FilterSet(const QStringList &filters);

    bool matches(const FileNode &node) const;

private:
    QStringList m_pathFilters;
    QStringList m_nameFilters;
    QStringList m_extensionFilters; ///< With their dots.
};
