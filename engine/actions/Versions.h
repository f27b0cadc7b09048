#pragma once

#include "engine/actions/FileAction.h"
#include "engine/history/FileSnapshot.h"

/// The snapshots of one path on both sides, at one step.
using Versions = PerSide<FileSnapshot>;

inline bool bothExist(const Versions &versions)
{
    return versions.source.exists() && versions.target.exists();
}

inline bool neitherExists(const Versions &versions)
{
    return !versions.source.exists() && !versions.target.exists();
}

inline bool bothInSync(const Versions &versions)
{
    return versions.source.inSync() && versions.target.inSync();
}

/// The side that has the path, when just one has.
inline std::optional<Side> onlySide(const Versions &versions)
{
    if (versions.source.exists() == versions.target.exists())
        return std::nullopt;
    return versions.source.exists() ? Side::Source : Side::Target;
}

/// The side with the later date, unless they lie within `doubt` milliseconds of each other, and
/// so do not tell.
inline std::optional<Side> newerSide(const Versions &versions, qint64 doubt = 0)
{
    const qint64 source = versions.source.msecs();
    const qint64 target = versions.target.msecs();
    if (source == target || (source > target ? source - target : target - source) <= doubt)
        return std::nullopt;
    return source > target ? Side::Source : Side::Target;
}

/// Whether `side`'s version at the sync point is a change that was still to be carried over. A
/// run records that by marking only the other side's version as agreed on.
inline bool isOwed(Side side, const Versions &syncPoint)
{
    return !syncPoint[side].inSync() && syncPoint[opposite(side)].inSync();
}

/// The side whose version at the sync point both had agreed on: either, where both are marked in
/// sync, and otherwise the one that is, as the other's change was owed.
inline Side agreedSide(const Versions &syncPoint)
{
    return syncPoint.source.inSync() ? Side::Source : Side::Target;
}

/// Whether `side` differs from the sync point, or had a change then that was not carried over.
inline bool hasChanged(Side side, const Versions &now, const Versions &syncPoint)
{
    return !sameVersion(now[side], syncPoint[side]) || isOwed(side, syncPoint);
}

/// The side that has changed, when just one has.
inline std::optional<Side> onlyChangedSide(const Versions &now, const Versions &syncPoint)
{
    const bool sourceChanged = hasChanged(Side::Source, now, syncPoint);
    if (sourceChanged == hasChanged(Side::Target, now, syncPoint))
        return std::nullopt;
    return sourceChanged ? Side::Source : Side::Target;
}

/// Whether the two were in sync at the sync point, and neither has changed since.
inline bool stillInSync(const Versions &now, const Versions &syncPoint)
{
    return bothInSync(syncPoint) && sameVersion(now.source, syncPoint.source)
           && sameVersion(now.target, syncPoint.target);
}

/// The action that makes the other side like `winner`.
inline FileAction follow(Side winner, const Versions &now)
{
    const Side loser = opposite(winner);
    if (now[winner].exists())
        return now[loser].exists() ? overwriteOn(loser) : copyTo(loser);
    return now[loser].exists() ? deleteOn(loser) : FileAction::Equal;
}
