#pragma once

#include <QString>

#include <optional>

/// Where the programs keep their own files. Each folder is made when it is asked for.
namespace Folders {

/// The main program's QStandardPaths::AppDataLocation, whichever of the programs asks.
QString data();

/// A folder for temporary files that only this user can enter, as the names in it are predictable.
/// Nothing when it cannot be made, or when someone else has taken its name.
[[nodiscard]] std::optional<QString> temporary();

/// Makes the folder if it is missing, and tells whether it is this user's alone. Safe in a signal
/// handler.
[[nodiscard]] bool makePrivate(const char *path);

} // namespace Folders
