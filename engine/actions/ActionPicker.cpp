#include "engine/actions/ActionPicker.h"

#include <QtNumeric>

ActionPicker::ActionPicker(ConflictResolver resolver, int tolerance)
    : m_resolver(resolver)
    , m_tolerance(tolerance)
{}

FileAction ActionPicker::decide(const Versions &now) const
{
    const FileAction action = pick(now);
    return action == FileAction::Conflict ? m_resolver.resolve(now) : action;
}

FileAction ActionPicker::decide(const Versions &now, const Versions &syncPoint) const
{
    const FileAction action = pick(now, syncPoint);
    return action == FileAction::Conflict ? m_resolver.resolve(now, syncPoint) : action;
}

bool ActionPicker::datesMatch(const Versions &versions) const
{
    qint64 distance = 0;
    return !qSubOverflow(versions.source.msecs(), versions.target.msecs(), &distance)
           && qAbs(distance / 1000) <= m_tolerance;
}
