#pragma once

#include "connection/ConnectionInfo.h"
#include "engine/task/TaskInfo.h"

#include <QHash>
#include <QSet>

/// Keeps the passwords of the tasks' locations in the credential store.
///
/// The store is asked only about locations that have a login, and is written only for those that
/// have changed. So a password that could not be read, as from a locked keyring, stays as it is.
class TaskPasswords
{
public:
    /// Gives each location of the task that has no password the stored one. A password that it
    /// has already came from the task file in the clear.
    void restore(TaskInfo &task);
    /// False when a password could not be stored and is not one that the file may keep; the next
    /// call tries again.
    [[nodiscard]] bool store(const TaskInfo &task);
    /// The sides whose passwords the task file held in the clear and the store has not taken yet.
    /// The file keeps them, as a password must not be lost for a store that fails.
    TaskInfo::PasswordsInRecord leftInFile(const TaskInfo &task) const;
    bool isAnyLeftInFile() const { return !m_inFile.isEmpty(); }
    /// Removes the passwords of all the tasks that were seen here but those with these ids.
    void keepOnly(const QSet<QString> &taskIds);

private:
    ConnectionInfo restored(const QString &key, const ConnectionInfo &location);
    bool keep(const QString &key, const ConnectionInfo &location);
    bool store(const QString &key, const ConnectionInfo &location);

    /// By key, the locations for which the store has a password, or may have one.
    QHash<QString, ConnectionInfo> m_stored;
    /// The keys of the passwords that are in the task file.
    QSet<QString> m_inFile;
};
