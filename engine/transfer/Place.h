#pragma once

#include "connection/IConnection.h"

#include <functional>
#include <memory>
#include <optional>

/// A connected location that a run applies its actions to.
struct Place
{
    /// Makes another connection to the same location, not yet connected, in the calling thread.
    using ConnectionMaker = std::function<std::unique_ptr<IConnection>()>;

    IConnection &connection;
    /// The task whose run it is, which the names of its partial copies carry.
    QString taskId;
    /// For copies that move beside the run's own calls; none keeps every call on `connection`.
    ConnectionMaker makeConnection = {};
    /// The partial copies of the task that this run has found in the location, which earlier runs
    /// have left; nothing where it has not looked for them.
    std::optional<QStringList> leftovers = {};
};
