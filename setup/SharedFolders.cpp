#include "setup/SharedFolders.h"

#include <QMessageBox>

namespace {

const char *nameOf(Side side)
{
    return side == Side::Source ? "Source" : "Target";
}

/// Whether runs change the files of the side, and not only read them.
bool writesFiles(Side side, TaskInfo::Type type)
{
    return side == Side::Target || type == TaskInfo::SyncTask;
}

/// Null where the two do not meet.
const char *relation(const ConnectionInfo &chosen, const ConnectionInfo &location)
{
    const bool holds = chosen.contains(location);
    const bool isInside = location.contains(chosen);
    if (holds && isInside)
        return "is";
    if (isInside)
        return "lies inside";
    return holds ? "holds" : nullptr;
}

QString consequence(Side side, TaskInfo::Type type, const QString &other)
{
    if (side == Side::Target && type == TaskInfo::BackupTask)
        return "Each run of this task would make it like this task's Source, and remove or replace "
               "whatever else is there.";
    if (writesFiles(side, type))
        return QString("Each run of this task would copy files into it, and carry what \"%1\" "
                       "changes there over to this task's other folder.")
            .arg(other);
    return QString("The runs of \"%1\" change the files there, and this task's runs would copy "
                   "those changes.")
        .arg(other);
}

} // namespace

QString sharedFolderWarning(const ConnectionInfo &chosen, Side side, TaskInfo::Type type,
                            const OtherTasks &others)
{
    QStringList lines;
    for (const TaskInfo *task : others) {
        for (const Side theirs : bothSides) {
            const ConnectionInfo &location =
                theirs == Side::Source ? task->sourceInfo() : task->targetInfo();
            const char *meets = relation(chosen, location);
            if (!meets || (!writesFiles(side, type) && !writesFiles(theirs, task->type())))
                continue;
            lines.append(QString("This folder %1 the %2 of the task \"%3\". ")
                             .arg(meets, nameOf(theirs), task->name())
                         + consequence(side, type, task->name()));
        }
    }
    return lines.join("\n\n");
}

bool acceptSharedFolder(const QString &warning)
{
    if (warning.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, "Folder of Another Task",
                    warning + "\n\nUse this folder all the same?",
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
