#pragma once

#include "connection/IConnection.h"

/// A connected location that a run applies its actions to.
struct Place
{
    IConnection &connection;
    /// The task whose run it is, which the names of its partial copies carry.
    QString taskId;
};
