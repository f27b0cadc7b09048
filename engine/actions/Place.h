#pragma once

#include "connection/ConnectionInfo.h"

#include <QMutex>

/// A connected location that a run applies its actions to.
struct Place
{
    IConnection &connection;
    /// Tasks can share a location, which has one name for partial copies. Who uses it holds this.
    std::shared_ptr<QMutex> partialCopyMutex;
};

/// The same mutex for every run of this program and every way of naming the location.
std::shared_ptr<QMutex> partialCopyMutexOf(const ConnectionInfo &location);
