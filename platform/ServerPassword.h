#pragma once

#include <QString>

#include <optional>

/// The file server's password, which the settings hold in protected form as "serverPassword".
namespace ServerPassword {

/// Empty when none was ever set. Nothing when the stored one cannot be unprotected; then no login
/// may succeed.
[[nodiscard]] std::optional<QString> read();

[[nodiscard]] bool write(const QString &password);

/// Saves a password field that was filled from `loaded`, the result of read(). A field that is
/// empty because the password could not be read leaves the stored password alone.
[[nodiscard]] bool saveEdit(const std::optional<QString> &loaded, const QString &entered);

/// Whether saveEdit() would store the empty password, with which the server lets nobody in.
[[nodiscard]] bool editIsEmpty(const std::optional<QString> &loaded, const QString &entered);

} // namespace ServerPassword
