#pragma once

#include "engine/task/TaskInfo.h"
#include "setup/VersioningControls.h"

#include <QButtonGroup>

/// The widgets for a task's type and options, which the wizard and the edit screen name alike.
/// The id of a radio button is the value of TaskInfo that it stands for.
struct OptionControls
{
    explicit OptionControls(const QWidget *form);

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
