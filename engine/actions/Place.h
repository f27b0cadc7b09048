#pragma once

#include "connection/IConnection.h"

#include <functional>
#include <memory>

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
    /// Whether this run has listed the location and found none of the task's partial copies.
    bool hasNoPartialCopies = false;
};
