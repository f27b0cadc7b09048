#pragma once

#include "engine/actions/Versions.h"
#include "engine/history/FileNode.h"

/// The two nodes of one path, in trees that the comparer has lined up.
struct NodePair : PerSide<FileNode *>
{
    NodePair(FileNode *source, FileNode *target)
        : PerSide{source, target}
    {}

    bool isDir() const { return source->isDir(); }
    int childCount() const { return source->childCount(); }
    NodePair child(int i) const { return {source->child(i), target->child(i)}; }
    Versions last() const { return {source->lastSnapshot(), target->lastSnapshot()}; }

    /// The file that has the same name as this pair's child folder `i`.
    std::optional<NodePair> namesakeOfDir(int i) const
    {
        const int index = source->indexOfFile(source->dir(i)->utf8Name());
        return index < 0 ? std::nullopt : std::optional(child(index));
    }

    void setInSync(bool inSync) const
    {
        source->setLastInSync(inSync);
        target->setLastInSync(inSync);
    }

    /// Records `changed`'s version as a change that the next run is still to carry over.
    void markOwed(Side changed) const
    {
        (*this)[changed]->setLastInSync(false);
        (*this)[opposite(changed)]->setLastInSync(true);
    }
};
