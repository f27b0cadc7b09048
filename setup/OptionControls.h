#pragma once

#include "engine/task/TaskInfo.h"
#include "setup/FormHelpers.h"
#include "setup/VersioningControls.h"

#include <QButtonGroup>

/// The widgets for a task's type and options, which the wizard and the edit screen name alike.
/// The id of a radio button is the value of TaskInfo that it stands for.
struct OptionControls
{
    /// Takes the widgets from the form of the wizard or of the edit screen.
    template<typename Form>
    explicit OptionControls(const Form &ui)
        : sourceVersioning(VersioningControls::sourceOf(ui))
        , targetVersioning(VersioningControls::targetOf(ui))
    {
        addChoices(types, {{ui.radioButtonBackup, TaskInfo::BackupTask},
                           {ui.radioButtonSync, TaskInfo::SyncTask}});
        addChoices(fastScanModes, {{ui.radioButtonFastScanNone, TaskInfo::FastScanNone},
                                   {ui.radioButtonFastScanTarget, TaskInfo::FastScanTarget},
                                   {ui.radioButtonFastScanMaster, TaskInfo::FastScanSource}});
        addChoices(conflictModes, {{ui.radioButtonSkip, TaskInfo::ConflictSkip},
                                   {ui.radioButtonNewest, TaskInfo::ConflictNewest},
                                   {ui.radioButtonNewestMod, TaskInfo::ConflictNewestModified},
                                   {ui.radioButtonPrompt, TaskInfo::ConflictPrompt},
                                   {ui.radioButtonMaster, TaskInfo::ConflictSource},
                                   {ui.radioButtonTarget, TaskInfo::ConflictTarget}});
    }

    TaskInfo::Type type() const { return TaskInfo::Type(types.checkedId()); }
    bool isBackup() const { return type() == TaskInfo::BackupTask; }
    TaskInfo::FastScanMode fastScan() const;
    TaskInfo::ConflictMode conflictMode() const;
    /// Whether a task of the chosen type with that Source can run in real time.
    bool allowsRealtime(const ConnectionInfo &source) const;

    void show(const TaskInfo &task);
    /// Hides the Source's versioning while Backup is chosen, and words the Target's to match.
    void showVersioningForType();
    /// Sets the options that a Backup task has no choice in.
    void imposeBackupOptions();

    QButtonGroup types;
    QButtonGroup fastScanModes;
    QButtonGroup conflictModes;
    VersioningControls sourceVersioning;
    VersioningControls targetVersioning;
};
