#include "engine/actions/FilterSet.h"

#include "engine/history/FileNode.h"

#include <algorithm>

FilterSet::FilterSet(const QStringList &filters)
{
    for (const QString &filter : filters) {
        if (filter.startsWith("*."))
            m_extensionFilters.append(filter.mid(1));
        else if (filter.startsWith("*/"))
            m_nameFilters.append(filter.mid(2));
        else if (filter.startsWith('/'))
            m_pathFilters.append(filter.mid(1));
    }
}

bool FilterSet::matches(const FileNode &node) const
{
    const auto endsName = [&](const QString &extension) { return node.name().endsWith(extension); };
    return m_nameFilters.contains(node.name()) || std::ranges::any_of(m_extensionFilters, endsName)
           || (!m_pathFilters.isEmpty() && m_pathFilters.contains(node.relativePath()));
}
