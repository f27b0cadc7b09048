#pragma once

#include "app/HistoryScreen.h"
#include "app/PromptScreen.h"
#include "app/SelectTargetScreen.h"
#include "tests/support/Folder.h"

#include <QStackedWidget>

class QTreeView;

/// A task between two real folders, with the screens of its waiting runs. It shows the one that a
/// run waits for and refreshes it at each report, as the main window does.
class RunScreens : public QStackedWidget
{
public:
    RunScreens(TaskInfo::Type type, const Tree &sourceTree, const Tree &targetTree = {});
    ~RunScreens() override;

    /// Runs the task to its end without a review. True when it succeeded.
    [[nodiscard]] bool run();
    /// The same with a clock that stands at `time`, so that all the run's steps share it.
    [[nodiscard]] bool runAt(const QDateTime &time);
    /// These start a run and wait for its first screen.
    [[nodiscard]] bool review();
    [[nodiscard]] bool restore();

    [[nodiscard]] bool awaitScreen(TaskProcessor::Stage stage) const;
    /// The state in which the run leaves the task.
    TaskInfo::State awaitEnd() const;

    /// The tree of the screen that shows.
    QTreeView &tree() const;
    /// Expands the folders along the path. A path that ends in "/" names a folder.
    QModelIndex cell(const QString &path, int column = 0) const;
    /// One column of a folder's rows.
    QStringList column(const QString &folder = {}, int column = 0) const;

    const Folder source;
    const Folder target;
    TaskInfo task;
    PromptScreen prompt;
    HistoryScreen history;
    SelectTargetScreen destination;
    std::unique_ptr<TaskProcessor> processor;

private:
    void start(std::unique_ptr<TaskProcessor> next);
    void refresh();

    TaskProcessor::Stage m_shownStage = TaskProcessor::WorkingStage;
};
