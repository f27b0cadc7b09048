#pragma once

#include "engine/Side.h"
#include "engine/task/TaskInfo.h"

/// The other tasks, whose folders a new choice may meet.
using OtherTasks = QList<const TaskInfo *>;

/// What the screens say before `chosen` becomes the `side` of a task of `type`: which of the other
/// tasks have it as a location, or one that lies inside it or holds it, and what runs would do
/// there. Empty where it meets none, or only where two Backups both read one Source.
QString sharedFolderWarning(const ConnectionInfo &chosen, Side side, TaskInfo::Type type,
                            const OtherTasks &others);

/// Shows a warning of sharedFolderWarning(), if there is one, and asks whether to keep the choice.
bool acceptSharedFolder(const QString &warning);
