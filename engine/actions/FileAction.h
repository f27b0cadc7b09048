#pragma once

#include "engine/Side.h"

#include <optional>

/// What a run does with one path.
enum class FileAction : int {
    Equal = 0,
    DeleteSource = 1,
    DeleteTarget = 2,
    DeleteBoth = 3,
    CopyToSource = 4,
    CopyToTarget = 5,
    OverwriteSource = 6,
    OverwriteTarget = 7,
    Conflict = 8,
    Skip = 9,
    Multiple = 10, ///< A folder whose children need different actions.
    Processed = 11,
    Processing = 12,
    Failed = 13,
};

constexpr FileAction deleteOn(Side side)
{
    return side == Side::Source ? FileAction::DeleteSource : FileAction::DeleteTarget;
}

constexpr FileAction copyTo(Side side)
{
    return side == Side::Source ? FileAction::CopyToSource : FileAction::CopyToTarget;
}

constexpr FileAction overwriteOn(Side side)
{
    return side == Side::Source ? FileAction::OverwriteSource : FileAction::OverwriteTarget;
}

constexpr bool deletesOn(FileAction action, Side side)
{
    return action == deleteOn(side) || action == FileAction::DeleteBoth;
}

/// The side that a copy or an overwrite writes to.
constexpr std::optional<Side> destinationOf(FileAction action)
{
    for (const Side side : bothSides) {
        if (action == copyTo(side) || action == overwriteOn(side))
            return side;
    }
    return std::nullopt;
}
