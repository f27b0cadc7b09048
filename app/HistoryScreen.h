#pragma once

#include "app/WaitingRun.h"
#include "engine/run/RestoreProcessor.h"

#include <QWidget>

#include <memory>

class HistoryModel;

namespace Ui {
class HistoryScreen;
}

/// The page on which the user chooses the side, and the step of its history, that a restore takes
/// its files from. Each choice goes straight to the run, whose report brings the next setTask().
class HistoryScreen : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryScreen(QWidget *parent = nullptr);
    ~HistoryScreen() override;

    /// Shows the run's choice afresh, or no files when the run is not waiting for one.
    void setTask(const TaskInfo *task, RestoreProcessor *processor);
    /// Lets go of the run's history. Whoever else ends the run's wait calls this first.
    void clearModel();

protected:
    void changeEvent(QEvent *event) override;

private:
    void showSides(const RestoreProcessor &processor);
    void showHistory(const FileNode &root, int index);
    void selectedHistoryChanged(int index);
    void selectSide(bool isSource);

    std::unique_ptr<Ui::HistoryScreen> m_ui;
    std::unique_ptr<HistoryModel> m_model;
    WaitingRun<RestoreProcessor, TaskProcessor::SelectHistoryStage> m_run;
};
