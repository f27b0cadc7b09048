#pragma once

#include <QString>

#include <optional>

/// The user's secrets: in the desktop's Secret Service or, where there is none, in encrypted files
/// that only their owner can read. A read gives what was last written or fails, also when the
/// service comes and goes. Safe from any thread and process; a call may wait, for a limited time,
/// while the user is asked to unlock the keyring.
namespace CredentialStore {

/// Empty when none is stored. Nothing when there may be one that cannot be read now, as in a
/// locked keyring: the caller must not save anything in its place that the user did not enter.
[[nodiscard]] std::optional<QString> read(const QString &key);

/// Writing the empty secret removes the key.
[[nodiscard]] bool write(const QString &key, const QString &secret);

/// True when the key reads as empty from now on, also when it did so before.
[[nodiscard]] bool remove(const QString &key);

} // namespace CredentialStore
