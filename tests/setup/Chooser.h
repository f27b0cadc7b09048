#pragma once

#include "connection/ConnectionInfo.h"
#include "tests/support/Widgets.h"

/// Opens the folders along `path` below the top row of the chooser's visible tree, and clicks the
/// last one. False when one of them does not appear.
[[nodiscard]] bool chooseFolder(const QWidget &chooser, const QString &path);

/// The location that the chooser makes of a local folder.
ConnectionInfo localFolder(const QString &path);
