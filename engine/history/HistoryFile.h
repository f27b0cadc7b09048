#pragma once

#include <QString>

#include <memory>

class FileNode;

/// The uncompressed history file, as docs/formats.md describes it.
///
/// Its encoding is QDataStream's, done by hand: a stream and a QDateTime for each of millions of
/// snapshots would take longer than all the rest of a run.
namespace HistoryFile {

[[nodiscard]] bool write(const QString &path, const FileNode &root);

/// Null when the file is missing or damaged. It comes from a location, so nothing in it is trusted.
[[nodiscard]] std::unique_ptr<FileNode> read(const QString &path);

} // namespace HistoryFile
