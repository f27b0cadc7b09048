#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// Protects a value so that only this user can read it back, and nobody can change it unnoticed.
/// Each `name` has its own key in the credential store.
namespace DataProtection {

/// The result is to replace the earlier value of that name: a key that cannot be read is given up
/// for a new one, or a lost keyring would rule out any new value.
[[nodiscard]] std::optional<QByteArray> protect(const QString &name, const QByteArray &plain);

/// Nothing when `value` is damaged or another user's, or when the key cannot be read now.
[[nodiscard]] std::optional<QByteArray> unprotect(const QString &name, const QByteArray &value);

} // namespace DataProtection
