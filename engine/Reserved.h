#pragma once

#include <QString>

/// The names that Pellimor keeps for itself in a location.
namespace Reserved {

/// Holds one folder of replaced and deleted files for each run.
inline const QString versioningFolder = QStringLiteral("Pellimor_History");
inline const QString historyFile = QStringLiteral("Pellimor_History.dat");
/// A new history file until it takes the place of the old one.
inline const QString pendingHistoryFile = QStringLiteral("Pellimor_History.tmp");
/// Says that the history may not match the location, so that the next run must list it in full.
inline const QString runMarker = QStringLiteral("Pellimor_Running.flg");
/// What the run marker of a run of the task holds, which tells it from those of other tasks.
QByteArray runMarkerOf(const QString &taskId);

/// A copy until it is complete. It carries the task whose run makes it, since the runs of one task
/// take turns and those of others must leave it alone; one run tells its copies apart by `slot`.
/// Given the `path` of the file that it is to become, it lies beside it, and its rename into place
/// touches one folder; otherwise it is in the root.
QString partialCopy(const QString &taskId, int slot = 0, const QString &path = {});
/// Whether `name` is that of a partial copy, of whichever task.
bool isPartialCopy(const QString &name);
/// Whether `name` is a partial copy that a run of the task has made, or one that an older version
/// has left, which no run makes any more.
bool isPartialCopyOf(const QString &name, const QString &taskId);

/// Whether a run passes over an entry, in whichever folder: its name is one of Pellimor's own, or
/// could not be decoded.
bool isIgnored(const QString &name);

} // namespace Reserved
