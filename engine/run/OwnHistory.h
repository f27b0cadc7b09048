#pragma once

#include "connection/ConnectionInfo.h"

#include <QString>

/// What a task keeps in its data folder of the history that it last put in place on one side: a
/// copy of the file, as it was sent. It tells the task's own history from one that another task
/// has written there since, and stands in for that one.
class OwnHistory
{
public:
    /// A restore reads a location's history as its Source, whichever side of the task it is, so
    /// the copy goes with the location.
    OwnHistory(const QString &taskId, const ConnectionInfo &location);

    /// Whether the task keeps a copy for any location. Without one, the task has not put a
    /// history in place since it began to keep them.
    bool hasAnyCopy() const;
    /// Whether the compressed history at `path` is the copy that the task put in place there last,
    /// or the one that it was about to put in place.
    bool isOwn(const QString &path) const;
    /// When the copy that the compressed history at `path` is was sent, or put in place, on this
    /// computer's clock; nothing where it is neither copy. The location's date for the history
    /// then tells its clock.
    std::optional<qint64> sentMsecs(const QString &path) const;
    /// The copy of the history that the task put in place last, if it keeps one for the location.
    std::optional<QString> copy() const;

    /// Keeps the compressed history at `path` as the one that is about to take the place of the
    /// last, which stays the task's own until it has.
    [[nodiscard]] bool keepPending(const QString &path);
    /// The pending history is in place: it alone is the task's own from now on, and its copy has
    /// the time of that.
    void commit();

private:
    QString m_prefix;
    QString m_path;
};
