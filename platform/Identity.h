#pragma once

#include <QString>

/// The names under which the programs keep their settings and data and report themselves.
namespace Identity {

inline constexpr char organization[] = "Brackwin";
inline constexpr char product[] = "Pellimor";

/// Gives the running application its version, its organisation and `applicationName`.
void apply(const QString &applicationName = product);

} // namespace Identity
