#pragma once

#include <QString>

/// Turns files of this computer into gzip files and back.
namespace Gzip {

enum class Result {
    Ok,
    Damaged, ///< The data is at fault.
    Failed,  ///< A file could not be read or written.
};

[[nodiscard]] bool compress(const QString &from, const QString &to);
[[nodiscard]] Result decompress(const QString &from, const QString &to);

} // namespace Gzip
