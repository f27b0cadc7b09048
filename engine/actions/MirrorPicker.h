#pragma once

#include "engine/actions/ActionPicker.h"

/// The rule of a Backup and of a restore: the Target is made like the Source.
class MirrorPicker : public ActionPicker
{
public:
    /// When two files of one size count as equal, apart from having stayed in sync.
    enum DateRule {
        /// Their dates match and the Target is new to the task. Later a near date proves nothing:
        /// it is also what an edit made just after a copy looks like.
        MatchAtFirstRun,
        /// Their dates are the same, and both sides are one location.
        MatchExactly,
        MatchNever,
    };

    MirrorPicker(ConflictResolver resolver, int tolerance, DateRule dateRule = MatchAtFirstRun);

    FileAction pick(const Versions &now) const override;
    FileAction pick(const Versions &now, const Versions &syncPoint) const override;
    bool isTwoWay() const override { return false; }

private:
    bool equalByDate(const Versions &now) const;

    DateRule m_dateRule;
};
