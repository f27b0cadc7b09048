#pragma once

#include <QByteArray>

#include <optional>

/// Authenticated encryption of small values with AES-256-GCM.
namespace Cipher {

inline constexpr qsizetype keySize = 32;

/// A new random key.
QByteArray makeKey();

/// The nonce, the encrypted `plain` and the tag. Nothing when `key` is not a key.
[[nodiscard]] std::optional<QByteArray> encrypt(const QByteArray &key, const QByteArray &plain);

/// Nothing when `sealed` was changed in any way or was made under another key.
[[nodiscard]] std::optional<QByteArray> decrypt(const QByteArray &key, const QByteArray &sealed);

} // namespace Cipher
