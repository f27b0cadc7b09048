#pragma once

#include "connection/ConnectionInfo.h"
#include "tests/support/Widgets.h"

/// Opens the folders along `path` below the top row of the chooser's visible tree, and clicks the
/// last one. False when one of them does not appear.
[[nodiscard]] bool chooseFolder(const QWidget &chooser, const QString &path);

/// Presses the chooser's New Folder, answers the question for the name with `name`, and waits for
/// the location's answer.
void makeFolder(DialogUser &user, const QWidget &chooser, const QString &name);

/// Waits until the chooser no longer waits for a location. False when it still does.
[[nodiscard]] bool awaitLocation(const QWidget &chooser);

/// The location that the chooser makes of a local folder.
ConnectionInfo localFolder(const QString &path);
