#include "engine/actions/AutoSyncPicker.h"

FileAction AutoSyncPicker::pick(const Versions &now) const
{
    const FileAction action = resolver().newest(now);
    return action == FileAction::Skip ? FileAction::Conflict : action;
}

FileAction AutoSyncPicker::pick(const Versions &now, const Versions &syncPoint) const
{
    if (const auto holder = onlySide(now)) {
        const bool deleted = bothExist(syncPoint) && !hasChanged(*holder, now, syncPoint);
        return deleted ? deleteOn(*holder) : pick(now);
    }
    if (neitherExists(now) || stillInSync(now, syncPoint))
        return FileAction::Equal;
    const auto changed = onlyChangedSide(now, syncPoint);
    return changed ? follow(*changed, now) : pick(now);
}
