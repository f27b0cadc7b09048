#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class TaskInfo;
class TaskProcessor;

namespace Ui {
class RunningScreen;
}

/// The page that shows a run at work, and lets the user stop it.
class RunningScreen : public QWidget
{
    Q_OBJECT

public:
    explicit RunningScreen(QWidget *parent = nullptr);
    ~RunningScreen() override;

    /// Redraws the whole page; to be called whenever the run reports a change.
    void setTask(const TaskInfo *task, TaskProcessor *processor);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateProgress(const TaskProcessor &processor);

    std::unique_ptr<Ui::RunningScreen> m_ui;
    QPointer<TaskProcessor> m_processor;
};
