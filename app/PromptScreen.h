#pragma once

#include "app/WaitingRun.h"

#include <QWidget>

#include <memory>

class ActionSelectDelegate;
class ActionTreeModel;
class TaskInfo;

namespace Ui {
class PromptScreen;
}

/// The page on which the user reviews and changes the actions that a waiting run has planned.
class PromptScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PromptScreen(QWidget *parent = nullptr);
    ~PromptScreen() override;

    /// Shows the run's actions afresh, or none when the run is not waiting for a review.
    void setTask(const TaskInfo *task, TaskProcessor *processor);
    /// Lets go of the run's comparer. Whoever else ends the run's wait calls this first.
    void clearModel();

protected:
    void changeEvent(QEvent *event) override;

private:
    void apply();
    void cancel();
    void finishEditing();
    void fitColumns();

    std::unique_ptr<Ui::PromptScreen> m_ui;
    ActionSelectDelegate *m_delegate;
    std::unique_ptr<ActionTreeModel> m_model;
    WaitingRun<TaskProcessor, TaskProcessor::ReviewActionsStage> m_run;
};
