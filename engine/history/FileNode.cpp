#include "engine/history/FileNode.h"

#include "engine/history/HistoryFile.h"

#include <algorithm>

using Brackwin::FileInfo;

namespace {

// A run adds its walk and the state that it leaves behind.
constexpr int stepsPerRun = 2;

int indexOf(const FileNode::List &nodes, QStringView name)
{
    const auto found = std::partition_point(
        nodes.begin(), nodes.end(), [name](const auto &node) { return node->name() < name; });
    return found != nodes.end() && (*found)->name() == name ? int(found - nodes.begin()) : -1;
}

} // namespace

FileNode::FileNode(QString name, QString parentPath, int missingCount, bool isDir)
    : m_name(std::move(name))
    , m_parentPath(std::move(parentPath))
    , m_isDir(isDir)
{
    if (missingCount > 0) {
        reserveSnapshots(missingCount);
        m_snapshots.resize(missingCount);
    }
}

int FileNode::indexOfDir(QStringView name) const
{
    return indexOf(m_dirs, name);
}

int FileNode::indexOfFile(QStringView name) const
{
    const int index = indexOf(m_files, name);
    return index < 0 ? -1 : dirCount() + index;
}

void FileNode::insertDir(int i, std::unique_ptr<FileNode> node)
{
    m_dirs.insert(m_dirs.begin() + i, std::move(node));
}

void FileNode::insertFile(int i, std::unique_ptr<FileNode> node)
{
    m_files.insert(m_files.begin() + i, std::move(node));
}

void FileNode::addPlaceholdersFor(const FileNode &other)
{
    addPlaceholders(m_dirs, other.m_dirs);
    addPlaceholders(m_files, other.m_files);
}

void FileNode::addPlaceholders(List &nodes, const List &others) const
{
    List merged;
    merged.reserve(std::max(nodes.size(), others.size()));
    auto own = nodes.begin();
    for (const auto &other : others) {
        while (own != nodes.end() && (*own)->m_name < other->m_name)
            merged.push_back(std::move(*own++));
        if (own != nodes.end() && (*own)->m_name == other->m_name)
            merged.push_back(std::move(*own++));
        else
            merged.push_back(std::make_unique<FileNode>(other->m_name, other->m_parentPath,
                                                        snapshotCount(), other->m_isDir));
    }
    std::move(own, nodes.end(), std::back_inserter(merged));
    nodes = std::move(merged);
}

void FileNode::pruneNeverExisted()
{
    for (List *nodes : {&m_dirs, &m_files})
        std::erase_if(*nodes, [](const auto &node) { return node->neverExisted(); });
}

bool FileNode::neverExisted() const
{
    return std::ranges::none_of(m_snapshots, &FileSnapshot::exists);
}

void FileNode::reserveSnapshots(int count)
{
    m_snapshots.reserve(count + stepsPerRun);
}

void FileNode::addSnapshot(FileSnapshot snapshot)
{
    // Left to itself the vector would double, and most of a tree's memory would be empty.
    if (m_snapshots.size() == m_snapshots.capacity())
        reserveSnapshots(snapshotCount());
    m_snapshots.push_back(snapshot);
}

void FileNode::addMissingSnapshot()
{
    addSnapshot({});
    for (int i = 0; i < childCount(); ++i)
        child(i)->addMissingSnapshot();
}

void FileNode::copyForward(int fromIndex)
{
    for (int i = 0; i < childCount(); ++i) {
        FileNode *node = child(i);
        node->addSnapshot(node->snapshot(fromIndex));
        node->copyForward(fromIndex);
    }
}

void FileNode::removeSnapshot(int i)
{
    if (i < snapshotCount())
        m_snapshots.erase(m_snapshots.begin() + i);
    for (int index = 0; index < childCount(); ++index)
        child(index)->removeSnapshot(i);
}

void FileNode::merge(const QList<FileInfo> &listing)
{
    const Listing end = lastExists() ? listing.end() : listing.begin();
    const Listing firstFile = std::find_if_not(listing.begin(), end, std::mem_fn(&FileInfo::isDir));
    mergeRun(m_dirs, listing.begin(), firstFile);
    mergeRun(m_files, firstFile, end);
}

void FileNode::mergeRun(List &nodes, Listing entry, Listing end) const
{
    const QString path = relativePath();
    List merged;
    merged.reserve(std::max<size_t>(nodes.size(), end - entry));
    for (auto known = nodes.begin(); known != nodes.end() || entry != end;) {
        const int order = known == nodes.end() ? 1
                          : entry == end       ? -1
                                               : (*known)->m_name.compare(entry->fileName());
        if (order <= 0)
            merged.push_back(std::move(*known++));
        else
            merged.push_back(std::make_unique<FileNode>(entry->fileName(), path,
                                                        snapshotCount() - 1, entry->isDir()));
        if (order < 0)
            merged.back()->addMissingSnapshot();
        else
            merged.back()->addSnapshot(FileSnapshot(*entry++));
    }
    nodes = std::move(merged);
}

FileNode::ChangeState FileNode::changeState(int i) const
{
    const FileSnapshot previous = i > 0 ? snapshot(i - 1) : FileSnapshot();
    if (sameVersion(previous, snapshot(i)))
        return Unchanged;
    if (!previous.exists())
        return Added;
    return snapshot(i).exists() ? Edited : Deleted;
}

QString FileNode::changeStateName(int i) const
{
    switch (changeState(i)) {
    case Added:
        return "Added";
    case Edited:
        return "Edited";
    case Deleted:
        return "Deleted";
    case Unchanged:
        return "Unchanged";
    }
    return "Unknown";
}

bool FileNode::saveHistory(const QString &path) const
{
    return HistoryFile::write(path, *this);
}

bool FileNode::loadHistory(const QString &path)
{
    const std::unique_ptr<FileNode> root = HistoryFile::read(path);
    if (root)
        *this = std::move(*root);
    return root != nullptr;
}
