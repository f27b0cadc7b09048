#pragma once

#include "connection/ConnectionInfo.h"

#include <QHash>
#include <QSet>

class TaskInfo;

/// Keeps the passwords of the tasks' locations in the credential store.
///
/// The store is asked only about locations that have a login, and is written only for those that
/// have changed. So a password that could not be read, as from a locked keyring, stays as it is.
class TaskPasswords
{
public:
    /// Gives each location of the task that has no password the stored one.
    void restore(TaskInfo &task);
    /// False when a password could not be stored; the next call tries again.
    [[nodiscard]] bool store(const TaskInfo &task);
    /// Removes the passwords of all the tasks that were seen here but those with these ids.
    void keepOnly(const QSet<QString> &taskIds);

private:
    ConnectionInfo restored(const QString &key, const ConnectionInfo &location);
    bool store(const QString &key, const ConnectionInfo &location);

    /// By key, the locations for which the store has a password, or may have one.
    QHash<QString, ConnectionInfo> m_stored;
};
