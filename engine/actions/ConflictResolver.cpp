#include "engine/actions/ConflictResolver.h"

using enum FileAction;

namespace {

// A version that the two sides never agreed on may be an edit that the deleting side has not seen.
FileAction newestModifiedOfOne(Side holder, const Versions &now, const Versions &syncPoint)
{
    if (!syncPoint[holder].exists())
        return Skip;
    if (!syncPoint[opposite(holder)].exists())
        return follow(holder, now);
    const bool gives = syncPoint[holder].inSync() && !hasChanged(holder, now, syncPoint);
    return gives ? deleteOn(holder) : Skip;
}

} // namespace

FileAction ConflictResolver::resolve(const Versions &now) const
{
    if (const auto side = winner())
        return follow(*side, now);
    if (m_mode == TaskInfo::ConflictNewest || m_mode == TaskInfo::ConflictNewestModified)
        return newest(now);
    return m_mode == TaskInfo::ConflictPrompt ? Conflict : Skip;
}

FileAction ConflictResolver::resolve(const Versions &now, const Versions &syncPoint) const
{
    return m_mode == TaskInfo::ConflictNewestModified ? newestModified(now, syncPoint)
                                                      : resolve(now);
}

std::optional<Side> ConflictResolver::winner() const
{
    if (m_mode == TaskInfo::ConflictSource)
        return Side::Source;
    if (m_mode == TaskInfo::ConflictTarget)
        return Side::Target;
    return std::nullopt;
}

FileAction ConflictResolver::newest(const Versions &now) const
{
    if (const auto holder = onlySide(now))
        return follow(*holder, now);
    return sameVersion(now.source, now.target) ? Equal : byDate(now);
}

FileAction ConflictResolver::newestModified(const Versions &now, const Versions &syncPoint) const
{
    if (neitherExists(syncPoint) || neitherExists(now))
        return newest(now);
    if (const auto holder = onlySide(now))
        return newestModifiedOfOne(*holder, now, syncPoint);
    return newestModifiedOfTwo(now, syncPoint);
}

FileAction ConflictResolver::byDate(const Versions &now) const
{
    const auto newer = newerSide(now, m_dateDoubt);
    return newer ? follow(*newer, now) : Skip;
}

FileAction ConflictResolver::newestModifiedOfTwo(const Versions &now,
                                                 const Versions &syncPoint) const
{
    if (sameVersion(now.source, now.target) || stillInSync(now, syncPoint))
        return Equal;
    // A side that was missing at the sync point has changed by now.
    const auto changed = onlyChangedSide(now, syncPoint);
    return changed ? follow(*changed, now) : byDate(now);
}
