#include "engine/task/TaskList.h"

#include "platform/Folders.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr QDataStream::Version streamVersion = QDataStream::Qt_4_2;
constexpr char signature[] = "319dc89e-0915-4336-8a4f-bfcca3286cd9";

/// Where a copy of the file is kept now, or nothing when none could be made.
std::optional<QString> keepAside(const QString &path)
{
    QString spare = path + ".damaged";
    for (int number = 2; QFileInfo::exists(spare); ++number)
        spare = path + ".damaged-" + QString::number(number);
    // A copy leaves the readable records in place should the save fail. It takes a readable file.
    if (QFile::copy(path, spare) || QDir().rename(path, spare))
        return spare;
    return std::nullopt;
}

} // namespace

QString TaskList::tasksFilePath()
{
    return Folders::data() + "/tasks.tsk";
}

QList<TaskInfo *> TaskList::tasks() const
{
    QList<TaskInfo *> borrowed;
    for (const auto &task : m_tasks)
        borrowed << task.get();
    return borrowed;
}

TaskInfo *TaskList::find(const QString &id) const
{
    const auto found = std::ranges::find(m_tasks, id, &TaskInfo::id);
    return found == m_tasks.end() ? nullptr : found->get();
}

void TaskList::append(std::unique_ptr<TaskInfo> task)
{
    announce(*m_tasks.emplace_back(std::move(task)));
}

void TaskList::remove(const TaskInfo *task)
{
    const auto found = position(task);
    if (found == m_tasks.end())
        return;
    const QString id = task->id();
    m_tasks.erase(found);
    emit listChanged(id);
}

void TaskList::replace(const TaskInfo *task, std::unique_ptr<TaskInfo> edited)
{
    const auto found = position(task);
    if (found == m_tasks.end())
        return;
    *found = std::move(edited);
    announce(**found);
}

TaskList::Tasks::iterator TaskList::position(const TaskInfo *task)
{
    return std::ranges::find(m_tasks, task, &std::unique_ptr<TaskInfo>::get);
}

void TaskList::announce(const TaskInfo &task)
{
    connect(&task, &TaskInfo::itemChanged, this, &TaskList::listChanged);
    connect(&task, &TaskInfo::stateChanged, this, &TaskList::stateChanged);
    emit listChanged(task.id());
}

bool TaskList::load(const QString &path)
{
    m_keptAside.clear();
    QFile file(path);
    if (!file.exists())
        return false;
    const Reading reading = readFile(file);
    file.close();
    if (reading != Reading::Whole)
        setAside(path);
    return reading != Reading::Refused;
}

TaskList::Reading TaskList::readFile(QFile &file)
{
    if (!file.open(QFile::ReadOnly))
        return Reading::Refused;
    QDataStream stream(&file);
    stream.setVersion(streamVersion);
    QString firstText;
    stream >> firstText;
    if (firstText != signature)
        return Reading::Refused;

    m_tasks.clear();
    return readTasks(stream) && stream.atEnd() ? Reading::Whole : Reading::CutOff;
}

void TaskList::setAside(const QString &path)
{
    // Until a copy is kept, save() must not write over the only one.
    m_damagedFiles.insert(path);
    if (const std::optional<QString> spare = keepAside(path)) {
        m_keptAside = *spare;
        m_damagedFiles.remove(path);
    }
}

bool TaskList::readTasks(QDataStream &stream)
{
    qint32 records = 0;
    stream >> records;
    while (count() < records) {
        auto task = std::make_unique<TaskInfo>();
        if ((stream >> *task).status() != QDataStream::Ok)
            break;
        m_passwords.restore(*task);
        append(std::move(task));
    }
    return stream.status() == QDataStream::Ok;
}

bool TaskList::save(const QString &path)
{
    // The tasks are worth saving without a password that the store refused, which then lasts as
    // long as the program. One that only the file holds stays in the file.
    const bool passwordsAreKept = storePasswords();

    if (m_damagedFiles.contains(path) && QFileInfo::exists(path)) {
        const std::optional<QString> spare = keepAside(path);
        if (!spare)
            return false;
        m_keptAside = *spare;
    }
    m_damagedFiles.remove(path);
    if (!writeFile(path))
        return false;

    QSet<QString> ids;
    for (const auto &task : m_tasks)
        ids << task->id();
    m_passwords.keepOnly(ids);
    return passwordsAreKept;
}

bool TaskList::storePasswords()
{
    bool allStored = true;
    for (const auto &task : m_tasks)
        allStored &= m_passwords.store(*task);
    return allStored;
}

bool TaskList::writeFile(const QString &path) const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << QString(signature) << qint32(count());
    for (const auto &task : m_tasks)
        task->write(stream, m_passwords.leftInFile(*task));

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile::commit() overlooks an error in writing what is still buffered.
    return file.open(QFile::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
           && file.commit();
}
