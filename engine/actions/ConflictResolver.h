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

    /// How far apart the dates of the two sides may lie and still not tell which is newer, in
    /// milliseconds: where a side's dates are coarse or its clock is not known.
    void setDateDoubt(qint64 doubt) { m_dateDoubt = doubt; }

    /// The later date wins, and a file that one side lacks is copied back. Dates that do not tell
    /// leave the conflict.
    FileAction newest(const Versions &now) const;
    /// As newest(), but a side that did not change gives way, also to a deletion of a version
    /// that both had agreed on.
    FileAction newestModified(const Versions &now, const Versions &syncPoint) const;

private:
    FileAction byDate(const Versions &now) const;
    FileAction newestModifiedOfTwo(const Versions &now, const Versions &syncPoint) const;

    TaskInfo::ConflictMode m_mode;
    qint64 m_dateDoubt = 0;
};
