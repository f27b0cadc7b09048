#include "engine/actions/ActionPicker.h"

#include <QtNumeric>

#include <limits>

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

void ActionPicker::setCircumstances(const Circumstances &circumstances)
{
    m_circumstances = circumstances;
    m_resolver.setDateDoubt(totalDoubt());
}

qint64 ActionPicker::totalDoubt() const
{
    qint64 total = 0;
    const PerSide<qint64> &doubt = m_circumstances.dateDoubt;
    return qAddOverflow(doubt.source, doubt.target, &total) ? std::numeric_limits<qint64>::max()
                                                            : total;
}

// A date to the minute still shows a copy that was made within the tolerance; a coarser one, or
// one on a clock that is not known, shows nothing.
bool ActionPicker::datesMatch(const Versions &versions) const
{
    const qint64 doubt = totalDoubt();
    qint64 distance = 0;
    return doubt <= maxMatchingDoubt
           && !qSubOverflow(versions.source.msecs(), versions.target.msecs(), &distance)
           && (qAbs(distance) - doubt) / 1000 <= m_tolerance;
}
