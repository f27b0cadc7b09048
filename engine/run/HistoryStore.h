#pragma once

#include "engine/history/FileNode.h"
#include "engine/run/OwnHistory.h"

#include <functional>

class IConnection;
class RunContext;

/// Moves the history of one location between its root and memory, through a working copy in the
/// temporary folder, which stays compressed as the location holds it.
///
/// A new history is first uploaded under a pending name and then takes the old one's place, so
/// that the location always holds a whole one. A run that died in between has left a pending
/// history, which the next one may adopt.
///
/// Only a history that the task itself has put there counts. Where another task has written one
/// since, the copy that the task kept of its own stands in for it.
class HistoryStore
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    /// `workingName` is the file name of the working copy. The trees keep their names in `names`.
    HistoryStore(IConnection &connection, const QString &workingName, OwnHistory own,
                 std::shared_ptr<NameArena> names, RunContext &run, Progress progress);

    /// A location without a history is no failure, but one that cannot say so is.
    [[nodiscard]] bool downloadHistory();
    /// Reads what was downloaded. A damaged history counts as none, but one that cannot be read
    /// fails.
    [[nodiscard]] bool read();
    /// Whether the location holds a history, whoever wrote it.
    bool hasHistory() const { return m_current || m_pending; }
    /// Whether a history that the location holds is the one that the task put there last, or was
    /// about to, as far as its kept copy tells.
    bool isOwn() const { return m_isCurrentOwn || m_isPendingOwn; }
    /// Takes the histories that the location holds for the task's own, as those of a run of the
    /// task that was cut off, or of one from before it kept copies.
    void trust();
    /// The dates of the last steps of the histories that were read, the pending one included.
    QList<qint64> lastDates() const;
    /// The location's tree, empty when it has none of the task's own. That is the pending one when
    /// there is no other, or when it ends with one of `otherSideDates` and so belongs with the
    /// other side's history. Where another history is there, the one that the task kept stands in
    /// for it if the run `mayStandIn`: where the run only reads the side.
    std::unique_ptr<FileNode> take(const QList<qint64> &otherSideDates, bool mayStandIn);

    /// Writes the working copy, which uploadHistory() sends under the pending name.
    [[nodiscard]] bool saveLocally(const FileNode &root);
    [[nodiscard]] bool uploadHistory();
    /// Makes the pending history the location's history.
    [[nodiscard]] bool replace();

private:
    QString pendingPath() const { return m_workingPath + ".new"; }
    bool download(const QString &name, const std::optional<Brackwin::FileInfo> &info,
                  const QString &path);
    bool send(const QString &path);
    bool putPendingInPlace(bool isFirstAttempt);
    bool noteInPlace();
    /// Removes the history that is there, after a look: none there is no failure.
    bool removeCurrentIfThere();

    std::unique_ptr<FileNode> takeKeptCopy();
    bool load(const QString &path, std::unique_ptr<FileNode> &root) const;
    std::unique_ptr<FileNode> emptyTree() const;

    IConnection &m_connection;
    OwnHistory m_own;
    std::shared_ptr<NameArena> m_names;
    RunContext &m_run;
    Progress m_progress;
    QString m_workingPath; ///< Empty when there is no safe temporary folder.
    std::unique_ptr<FileNode> m_current;
    std::unique_ptr<FileNode> m_pending;
    bool m_isCurrentOwn = false;
    bool m_isPendingOwn = false;
    bool m_adoptedPending = false;
    /// Whether the pending history is the one that this store has kept a copy of and sent.
    bool m_isPendingKept = false;
    /// Whether the pending history that is there is the one that this store has just sent whole.
    bool m_hasSentPending = false;
    /// Whether a history was there when this store last looked or put one in place: the pending
    /// one is to replace it.
    bool m_hadHistory = false;
};
