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
    if (!hasLogin(location) || !location.getPassword().isEmpty())
        return location;
    const std::optional<QString> password = CredentialStore::read(key);
    const ConnectionInfo result(location.getType(), location.getHost(), location.getRoot(),
                                location.getPort(), location.getUser(), password.value_or(""));
    if (!password || !password->isEmpty())
        m_stored.insert(key, result);
    return result;
}

bool TaskPasswords::store(const TaskInfo &task)
{
    const bool sourceIsStored = store(sourceKey(task), task.sourceInfo());
    return store(targetKey(task), task.targetInfo()) && sourceIsStored;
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
    for (const QString &key : m_stored.keys()) {
        if (!taskIds.contains(taskIdOf(key)) && CredentialStore::remove(key))
            m_stored.remove(key);
    }
}
