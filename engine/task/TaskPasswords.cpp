#include "engine/task/TaskPasswords.h"

#include "engine/task/TaskInfo.h"
#include "platform/CredentialStore.h"

namespace {

QString sourceKey(const TaskInfo &task)
{
    return task.id() + "/Source";
}

QString targetKey(const TaskInfo &task)
{
    return task.id() + "/Target";
}

QString taskIdOf(const QString &key)
{
    return key.section('/', 0, -2);
}

bool hasLogin(const ConnectionInfo &location)
{
    return location.getType() != ConnectionInfo::LocalConnection
           && location.getType() != ConnectionInfo::RemovableConnection;
}

} // namespace

void TaskPasswords::restore(TaskInfo &task)
{
    task.setSourceInfo(restored(sourceKey(task), task.sourceInfo()));
    task.setTargetInfo(restored(targetKey(task), task.targetInfo()));
}

ConnectionInfo TaskPasswords::restored(const QString &key, const ConnectionInfo &location)
{
    if (!hasLogin(location))
        return location;
    if (!location.getPassword().isEmpty()) {
        m_inFile.insert(key);
        return location;
    }
    const std::optional<QString> password = CredentialStore::read(key);
    const ConnectionInfo result(location.getType(), location.getHost(), location.getRoot(),
                                location.getPort(), location.getUser(), password.value_or(""));
    if (!password || !password->isEmpty())
        m_stored.insert(key, result);
    return result;
}

bool TaskPasswords::store(const TaskInfo &task)
{
    const bool sourceIsKept = keep(sourceKey(task), task.sourceInfo());
    return keep(targetKey(task), task.targetInfo()) && sourceIsKept;
}

TaskInfo::PasswordsInRecord TaskPasswords::leftInFile(const TaskInfo &task) const
{
    return {.source = m_inFile.contains(sourceKey(task)),
            .target = m_inFile.contains(targetKey(task))};
}

bool TaskPasswords::keep(const QString &key, const ConnectionInfo &location)
{
    if (!store(key, location))
        return m_inFile.contains(key);
    m_inFile.remove(key);
    return true;
}

bool TaskPasswords::store(const QString &key, const ConnectionInfo &location)
{
    const QString password = location.getPassword();
    if (m_stored.contains(key) ? m_stored.value(key) == location : password.isEmpty())
        return true;
    if (password.isEmpty())
        return CredentialStore::remove(key) && m_stored.remove(key);
    if (!CredentialStore::write(key, password))
        return false;
    m_stored.insert(key, location);
    return true;
}

void TaskPasswords::keepOnly(const QSet<QString> &taskIds)
{
    m_inFile.removeIf([&taskIds](const QString &key) { return !taskIds.contains(taskIdOf(key)); });
    for (const QString &key : m_stored.keys()) {
        if (!taskIds.contains(taskIdOf(key)) && CredentialStore::remove(key))
            m_stored.remove(key);
    }
}
