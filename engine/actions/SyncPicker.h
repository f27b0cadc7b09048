#pragma once

#include "engine/actions/ActionPicker.h"

/// The rule of a Sync: a change on one side travels to the other, and changes on both conflict.
class SyncPicker : public ActionPicker
{
public:
    using ActionPicker::ActionPicker;

    FileAction pick(const Versions &now) const override;
    FileAction pick(const Versions &now, const Versions &syncPoint) const override;

private:
    bool mayHaveLostItsFile(Side side, const Versions &now) const;
};
