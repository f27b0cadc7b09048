#pragma once

#include "engine/actions/ActionPicker.h"

/// A two-way rule that prefers the newer file to reporting a conflict. No task type selects it.
class AutoSyncPicker : public ActionPicker
{
public:
    using ActionPicker::ActionPicker;

    FileAction pick(const Versions &now) const override;
    FileAction pick(const Versions &now, const Versions &syncPoint) const override;
};
