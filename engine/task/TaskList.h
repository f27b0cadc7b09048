#pragma once

#include "engine/task/TaskInfo.h"
#include "engine/task/TaskPasswords.h"

#include <QObject>

#include <memory>
#include <vector>

/// Owns the tasks, relays their signals into its own thread, and keeps them in the task file.
class TaskList : public QObject
{
    Q_OBJECT

public:
    static QString tasksFilePath();

    int count() const { return int(m_tasks.size()); }
    TaskInfo *at(int index) const { return m_tasks.at(index).get(); }
    QList<TaskInfo *> tasks() const;
    /// Null when no task has the id.
    TaskInfo *find(const QString &id) const;

    void append(std::unique_ptr<TaskInfo> task);
    /// Deletes the task. Like replace(), it does nothing with one that is not in the list.
    void remove(const TaskInfo *task);
    /// Deletes `task` and puts `edited` in its row.
    void replace(const TaskInfo *task, std::unique_ptr<TaskInfo> edited);

    /// False, with the list unchanged, when the file cannot be opened or is no task file.
    /// Of a file that is cut off, the complete records are loaded.
    [[nodiscard]] bool load(const QString &path = tasksFilePath());

    /// Replaces the file atomically. False when the file or a password could not be stored.
    /// A file that load() could not read in full is first kept under another name.
    [[nodiscard]] bool save(const QString &path = tasksFilePath());

signals:
    /// A task was added, removed or replaced, or one of its fields changed.
    void listChanged(const QString &id);
    void stateChanged(const QString &id);

private:
    using Tasks = std::vector<std::unique_ptr<TaskInfo>>;

    Tasks::iterator position(const TaskInfo *task);
    void announce(const TaskInfo &task);
    [[nodiscard]] bool readTasks(QDataStream &stream);
    [[nodiscard]] bool storePasswords();
    [[nodiscard]] bool writeFile(const QString &path) const;

    Tasks m_tasks;
    TaskPasswords m_passwords;
    QSet<QString> m_damagedFiles;
    bool m_fileHoldsPasswords = false;
};
