#pragma once

#include "app/WaitingRun.h"
#include "engine/run/RestoreProcessor.h"

#include <QButtonGroup>
#include <QWidget>

#include <memory>

namespace Ui {
class SelectTargetScreen;
}

/// The page on which the user chooses where a restore writes its files. Each choice goes straight
/// to the run, whose report brings the next setTask().
class SelectTargetScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SelectTargetScreen(QWidget *parent = nullptr);
    ~SelectTargetScreen() override;

    /// Shows the run's destination, provided that the run is waiting for one.
    void setTask(const TaskInfo *task, RestoreProcessor *processor);

protected:
    void changeEvent(QEvent *event) override;

private:
    void selectKind(int kind);
    void chooseLocation();

    std::unique_ptr<Ui::SelectTargetScreen> m_ui;
    QButtonGroup m_kinds; ///< The radio buttons, by RestoreProcessor::DestinationKind.
    WaitingRun<RestoreProcessor, TaskProcessor::SelectDestinationStage> m_run;
};
