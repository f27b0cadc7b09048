#include "app/RunningScreen.h"

#include "app/RunTexts.h"
#include "engine/run/TaskProcessor.h"
#include "engine/task/TaskInfo.h"
#include "ui_RunningScreen.h"

RunningScreen::RunningScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::RunningScreen>())
{
    m_ui->setupUi(this);
    connect(m_ui->commandLinkButtonTaskAction, &QAbstractButton::clicked, this, [this] {
        if (m_processor)
            m_processor->cancel();
    });
}

RunningScreen::~RunningScreen() = default;

void RunningScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void RunningScreen::setTask(const TaskInfo *task, TaskProcessor *processor)
{
    m_processor = processor;
    m_ui->labelTaskName->setText(task->name());
    m_ui->labelProtectedSince->setText(task->created().toString());
    m_ui->labelStatus->setText(task->stateText());
    m_ui->labelType->setText(task->typeText());
    updateProgress(*processor);
}

void RunningScreen::updateProgress(const TaskProcessor &processor)
{
    m_ui->labelCurrentAction->setText(processor.status());
    m_ui->labelStatusDetails->setText(processor.subStatus());

    // A bar without a range shows as a busy indicator.
    const int percent = processor.percent();
    m_ui->progressBar->setMaximum(percent < 0 ? 0 : 100);
    m_ui->progressBar->setValue(percent < 0 ? 1 : percent);
    m_ui->progressBarDetails->setValue(processor.filePercent());

    m_ui->labelStartTime->setText(
        RunTexts::startTime(processor.runTime(), QDateTime::currentDateTime()));
    m_ui->labelTimeLeft->setText(RunTexts::timeLeft(processor.remainingSeconds()));
    m_ui->labelTransferRate->setText(RunTexts::transferRate(processor.bytesPerSecond()));
}
