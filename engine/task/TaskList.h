#pragma once

#include "engine/task/TaskInfo.h"
#include "engine/task/TaskPasswords.h"

#include <QObject>

#include <memory>
#include <vector>

class QFile;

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
    /// Of a file that is cut off, the complete records are loaded. A file that exists and cannot
    /// be read in full is kept under another name at once.
    [[nodiscard]] bool load(const QString &path = tasksFilePath());
    /// Where the file that load() could not read in full was kept; empty when it read it whole,
    /// and while no copy could be made.
    QString keptAside() const { return m_keptAside; }
    /// Whether the file holds passwords in the clear, as it did when it was loaded, because the
    /// credential store has not taken them yet.
    bool keepsPasswordsInFile() const { return m_passwords.isAnyLeftInFile(); }

    /// Replaces the file atomically. False when the file or a password could not be stored.
    /// A password that the file held in the clear stays there until the store takes it.
    /// It does not replace a file that load() could not read in full before that is kept.
    [[nodiscard]] bool save(const QString &path = tasksFilePath());

signals:
    /// A task was added, removed or replaced, or one of its fields changed.
    void listChanged(const QString &id);
    void stateChanged(const QString &id);

private:
    using Tasks = std::vector<std::unique_ptr<TaskInfo>>;
    enum class Reading { Whole, CutOff, Refused };

    Tasks::iterator position(const TaskInfo *task);
    void announce(const TaskInfo &task);
    Reading readFile(QFile &file);
    [[nodiscard]] bool readTasks(QDataStream &stream);
    void setAside(const QString &path);
    [[nodiscard]] bool storePasswords();
    [[nodiscard]] bool writeFile(const QString &path) const;

    Tasks m_tasks;
    TaskPasswords m_passwords;
    QSet<QString> m_damagedFiles; ///< Read in part, and not kept elsewhere yet.
    QString m_keptAside;
};
