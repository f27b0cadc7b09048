#include "setup/OptionControls.h"

#include <QCheckBox>

namespace {

TaskInfo::FastScanMode fastScanOf(const TaskInfo &task)
{
    if (task.isFastScanSource())
        return TaskInfo::FastScanSource;
    return task.isFastScanTarget() ? TaskInfo::FastScanTarget : TaskInfo::FastScanNone;
}

} // namespace

TaskInfo::FastScanMode OptionControls::fastScan() const
{
    return isBackup() ? TaskInfo::FastScanTarget
                      : TaskInfo::FastScanMode(fastScanModes.checkedId());
}

TaskInfo::ConflictMode OptionControls::conflictMode() const
{
    return isBackup() ? TaskInfo::ConflictSource
                      : TaskInfo::ConflictMode(conflictModes.checkedId());
}

bool OptionControls::allowsRealtime(const ConnectionInfo &source) const
{
    return isBackup() && source.getType() == ConnectionInfo::LocalConnection;
}

void OptionControls::show(const TaskInfo &task)
{
    checkChoice(types, task.type() == TaskInfo::BackupTask ? task.type() : TaskInfo::SyncTask);
    checkChoice(fastScanModes, fastScanOf(task));
    checkChoice(conflictModes, task.conflictMode());
    sourceVersioning.show(task.hasSourceVersioning(), task.sourceMaxVersions(),
                          task.sourceMaxAgeDays());
    targetVersioning.show(task.hasTargetVersioning(), task.targetMaxVersions(),
                          task.targetMaxAgeDays());
}

void OptionControls::showVersioningForType()
{
    sourceVersioning.box()->setHidden(isBackup());
    sourceVersioning.frame()->setHidden(isBackup());
    targetVersioning.box()->setText(isBackup() ? "Keep file history."
                                               : "Keep history of Target files.");
}

void OptionControls::imposeBackupOptions()
{
    sourceVersioning.box()->setChecked(false);
    checkChoice(fastScanModes, TaskInfo::FastScanTarget);
    checkChoice(conflictModes, TaskInfo::ConflictSource);
}
