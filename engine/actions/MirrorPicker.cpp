#include "engine/actions/MirrorPicker.h"

MirrorPicker::MirrorPicker(ConflictResolver resolver, int tolerance, DateRule dateRule)
    : ActionPicker(resolver, tolerance)
    , m_dateRule(dateRule)
{}

FileAction MirrorPicker::pick(const Versions &now) const
{
    if (bothExist(now) && now.source.size() == now.target.size() && equalByDate(now))
        return FileAction::Equal;
    return follow(Side::Source, now);
}

FileAction MirrorPicker::pick(const Versions &now, const Versions &syncPoint) const
{
    if (bothExist(now) && now.source.size() == now.target.size() && stillInSync(now, syncPoint))
        return FileAction::Equal;
    return pick(now);
}

bool MirrorPicker::equalByDate(const Versions &now) const
{
    if (m_dateRule == MatchAtFirstRun)
        return !circumstances().targetHasHistory && datesMatch(now);
    return m_dateRule == MatchExactly && now.source.msecs() == now.target.msecs();
}
