#include "engine/actions/SyncPicker.h"

using enum FileAction;

namespace {

/// Whether the sync point tells what the two sides last agreed on.
bool knowsAgreement(const Versions &syncPoint)
{
    return isOwed(Side::Source, syncPoint) || isOwed(Side::Target, syncPoint)
           || (bothExist(syncPoint) && bothInSync(syncPoint));
}

bool agreedOnAbsence(const Versions &syncPoint)
{
    return !syncPoint[agreedSide(syncPoint)].exists();
}

} // namespace

// With nothing agreed on before, a path that one side lacks is new to the other, not deleted from
// it: taken for a deletion, it would go from both sides in a task's first run.
FileAction SyncPicker::pick(const Versions &now) const
{
    if (const auto holder = onlySide(now))
        return follow(*holder, now);
    return compareContents(now);
}

FileAction SyncPicker::pick(const Versions &now, const Versions &syncPoint) const
{
    if (neitherExists(syncPoint))
        return pick(now);
    // A conflict skipped before: what one side lacks may well have been deleted there since.
    if (!knowsAgreement(syncPoint))
        return onlySide(now) ? Conflict : compareContents(now);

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

// Dates within the tolerance spare a copy, but two edits made close together look just alike.
// Taken as agreed on, either version could later pass for unchanged, and a deletion on the other
// side would carry over an edit that it never saw.
bool SyncPicker::provesAgreement(const Versions &now, const Versions *syncPoint) const
{
    return !bothExist(now) || sameVersion(now.source, now.target)
           || (syncPoint && stillInSync(now, *syncPoint));
}

FileAction SyncPicker::compareContents(const Versions &now) const
{
    if (neitherExists(now))
        return Equal;
    return bothExist(now) && now.source.size() == now.target.size() && datesMatch(now) ? Equal
                                                                                       : Conflict;
}

// A run that dies between the two renames of an overwrite leaves the file missing. Taken for a
// deletion, that could win against the very edit that was being carried over.
bool SyncPicker::mayHaveLostItsFile(Side side, const Versions &now) const
{
    return circumstances().interrupted[side] && !now[side].exists();
}
