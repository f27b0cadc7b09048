#pragma once

#include <QString>

#include <memory>

class FileNode;
class NameArena;

/// The history file, as docs/formats.md describes it, plain or compressed with gzip as a location
/// holds it. It is read and written in one pass, straight between the tree and the file.
///
/// Its encoding is QDataStream's, done by hand: a stream and a QDateTime for each of millions of
/// snapshots would take longer than all the rest of a run.
namespace HistoryFile {

enum class Encoding { Plain, Gzip };

enum class Result {
    Ok,
    Damaged, ///< The file is at fault, and holds no history.
    Failed,  ///< It could not be read.
};

[[nodiscard]] bool write(const QString &path, const FileNode &root,
                         Encoding encoding = Encoding::Plain);

/// Null when the file is missing or damaged. It comes from a location, so nothing in it is trusted.
/// The tree keeps its names in `names`.
[[nodiscard]] std::unique_ptr<FileNode> read(const QString &path,
                                             const std::shared_ptr<NameArena> &names,
                                             Encoding encoding = Encoding::Plain);
/// As read(), and tells a damaged file from one that could not be read.
[[nodiscard]] Result read(const QString &path, const std::shared_ptr<NameArena> &names,
                          Encoding encoding, std::unique_ptr<FileNode> &root);

} // namespace HistoryFile
