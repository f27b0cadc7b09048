#include "setup/OptionControls.h"

#include "setup/FormHelpers.h"

#include <QCheckBox>
#include <QRadioButton>

namespace {

TaskInfo::FastScanMode fastScanOf(const TaskInfo &task)
{
    if (task.isFastScanSource())
        return TaskInfo::FastScanSource;
    return task.isFastScanTarget() ? TaskInfo::FastScanTarget : TaskInfo::FastScanNone;
}

} // namespace

OptionControls::OptionControls(const QWidget *form)
    : sourceVersioning(form, "Master")
    , targetVersioning(form, "Target")
{
    const auto radio = [form](const QString &name) {
        return formWidget<QRadioButton>(form, "radioButton" + name);
    };
    addChoices(types,
               {{radio("Backup"), TaskInfo::BackupTask}, {radio("Sync"), TaskInfo::SyncTask}});
    addChoices(fastScanModes, {{radio("FastScanNone"), TaskInfo::FastScanNone},
                               {radio("FastScanTarget"), TaskInfo::FastScanTarget},
                               {radio("FastScanMaster"), TaskInfo::FastScanSource}});
    addChoices(conflictModes, {{radio("Skip"), TaskInfo::ConflictSkip},
                               {radio("Newest"), TaskInfo::ConflictNewest},
                               {radio("NewestMod"), TaskInfo::ConflictNewestModified},
                               {radio("Prompt"), TaskInfo::ConflictPrompt},
                               {radio("Master"), TaskInfo::ConflictSource},
                               {radio("Target"), TaskInfo::ConflictTarget}});
}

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
