#pragma once

#include "engine/actions/Versions.h"
#include "engine/task/TaskInfo.h"

/// Turns a conflict into the action that a task's conflict mode asks for.
class ConflictResolver
{
public:
    explicit ConflictResolver(TaskInfo::ConflictMode mode)
        : m_mode(mode)
    {}

    FileAction resolve(const Versions &now) const;
    FileAction resolve(const Versions &now, const Versions &syncPoint) const;

    TaskInfo::ConflictMode mode() const { return m_mode; }
    /// The side that wins every conflict, if the mode names one.
    std::optional<Side> winner() const;

    /// The later date wins, and a file that one side lacks is copied back.
    static FileAction newest(const Versions &now);
    /// As newest(), but a side that did not change gives way, also to a deletion of a version
    /// that both had agreed on.
    static FileAction newestModified(const Versions &now, const Versions &syncPoint);

private:
    TaskInfo::ConflictMode m_mode;
};
