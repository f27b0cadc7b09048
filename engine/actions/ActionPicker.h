#pragma once

#include "engine/actions/ConflictResolver.h"

/// A decision rule: turns the snapshots of one path into the action for it.
class ActionPicker
{
public:
    /// What a rule needs to know of the two locations as a whole.
    struct Circumstances
    {
        bool targetHasHistory = false;
        /// The last run ended there in the middle of a copy or an overwrite.
        PerSide<bool> interrupted;
        /// How far each side's dates may lie from the truth, in milliseconds: 0 where they are
        /// exact, their precision where they are coarse, and more where the side's clock is not
        /// known. Dates closer than that never prove a file newer or the same.
        PerSide<qint64> dateDoubt;
    };

    /// `tolerance` is the time precision in seconds.
    ActionPicker(ConflictResolver resolver, int tolerance);
    virtual ~ActionPicker() = default;
    Q_DISABLE_COPY_MOVE(ActionPicker)

    void setCircumstances(const Circumstances &circumstances);

    /// The rule alone, without and with a sync point.
    virtual FileAction pick(const Versions &now) const = 0;
    virtual FileAction pick(const Versions &now, const Versions &syncPoint) const = 0;

    /// The rule, with a conflict handed to the resolver.
    FileAction decide(const Versions &now) const;
    FileAction decide(const Versions &now, const Versions &syncPoint) const;

    /// Whether both sides may record as agreed on a path's versions that the rule has found Equal.
    /// `syncPoint` is null when there is none.
    virtual bool provesAgreement(const Versions & /*now*/, const Versions * /*syncPoint*/) const
    {
        return true;
    }

    /// Whether changes travel both ways, so that the sides can be in conflict.
    virtual bool isTwoWay() const { return true; }
    const ConflictResolver &resolver() const { return m_resolver; }

protected:
    const Circumstances &circumstances() const { return m_circumstances; }
    /// Whether the two dates lie within the tolerance, in whole seconds, and are close enough to
    /// the truth to show it.
    bool datesMatch(const Versions &versions) const;

private:
    static constexpr qint64 maxMatchingDoubt = 60'000;

    qint64 totalDoubt() const;

    ConflictResolver m_resolver;
    int m_tolerance;
    Circumstances m_circumstances;
};
