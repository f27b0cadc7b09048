#pragma once

#include "engine/actions/ActionPicker.h"

/// The rule of a Sync: a change on one side travels to the other, and changes on both conflict.
class SyncPicker : public ActionPicker
{
public:
    using ActionPicker::ActionPicker;

    FileAction pick(const Versions &now) const override;
    FileAction pick(const Versions &now, const Versions &syncPoint) const override;
    bool provesAgreement(const Versions &now, const Versions *syncPoint) const override;

private:
    /// Equal when neither side has the path or both have files of one size whose dates match,
    /// and otherwise a conflict.
    FileAction compareContents(const Versions &now) const;
    bool mayHaveLostItsFile(Side side, const Versions &now) const;
};
