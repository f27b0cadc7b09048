#pragma once

#include "connection/ConnectionInfo.h"
#include "tests/support/Widgets.h"

/// Opens the folders along `path` below the top row of the chooser's visible tree, and clicks the
/// last one. False when one of them does not appear.
[[nodiscard]] bool chooseFolder(const QWidget &chooser, const QString &path);

/// Presses the chooser's New Folder and answers the question for the name with `name`.
void makeFolder(DialogUser &user, const QWidget &chooser, const QString &name);

/// The location that the chooser makes of a local folder.
ConnectionInfo localFolder(const QString &path);
