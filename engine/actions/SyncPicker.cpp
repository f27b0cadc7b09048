#include "engine/actions/SyncPicker.h"

using enum FileAction;

namespace {

/// Whether the sync point tells what the two sides last agreed on.
bool knowsAgreement(const Versions &syncPoint)
{
    return syncPoint.source.inSync() != syncPoint.target.inSync()
           || (bothExist(syncPoint) && bothInSync(syncPoint));
}

bool agreedOnAbsence(const Versions &syncPoint)
{
    return !syncPoint[syncPoint.source.inSync() ? Side::Source : Side::Target].exists();
}

} // namespace

FileAction SyncPicker::pick(const Versions &now) const
{
    if (neitherExists(now))
        return Equal;
    return bothExist(now) && now.source.size() == now.target.size() && datesMatch(now) ? Equal
                                                                                       : Conflict;
}

FileAction SyncPicker::pick(const Versions &now, const Versions &syncPoint) const
{
    if (neitherExists(syncPoint)) {
        const auto holder = onlySide(now);
        return holder ? follow(*holder, now) : pick(now);
    }
    if (!knowsAgreement(syncPoint))
        return pick(now);

    if (const auto changed = onlyChangedSide(now, syncPoint))
        return follow(*changed, now);
    if (neitherExists(now) || stillInSync(now, syncPoint))
        return Equal;
    for (const Side side : bothSides) {
        if (mayHaveLostItsFile(side, now))
            return copyTo(side);
    }
    return agreedOnAbsence(syncPoint) ? pick(now) : Conflict;
}

// A run that dies between the two renames of an overwrite leaves the file missing. Taken for a
// deletion, that could win against the very edit that was being carried over.
bool SyncPicker::mayHaveLostItsFile(Side side, const Versions &now) const
{
    return circumstances().interrupted[side] && !now[side].exists();
}
