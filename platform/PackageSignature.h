#pragma once

#include <QString>

/// A signed package is its contents followed by the 64 bytes of their Ed25519 signature.
namespace PackageSignature {

/// Whether the file is signed by the owner of `publicKey`, given as the Base64 of its DER form.
/// False for every file when that is empty or no Ed25519 key.
[[nodiscard]] bool verify(const QString &path, const QByteArray &publicKey);

} // namespace PackageSignature
