#include "app/TaskInfoScreen.h"

#include "app/RunTexts.h"
#include "engine/task/TaskInfo.h"
#include "ui_TaskInfoScreen.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

constexpr int openErrorRowHeight = 999;

} // namespace

TaskInfoScreen::TaskInfoScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TaskInfoScreen>())
{
    m_ui->setupUi(this);
    const auto clicked = &QAbstractButton::clicked;
    connect(m_ui->commandLinkButtonEdit, clicked, this, &TaskInfoScreen::editTask);
    connect(m_ui->commandLinkButtonRemove, clicked, this, &TaskInfoScreen::removeTask);
    connect(m_ui->commandLinkButtonRestore, clicked, this, &TaskInfoScreen::restoreTask);
    connect(m_ui->commandLinkButtonTaskAction, clicked, this, &TaskInfoScreen::startTask);
    connect(m_ui->pushButtonOpenLog, clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_logFilePath)); });
}

TaskInfoScreen::~TaskInfoScreen() = default;

void TaskInfoScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void TaskInfoScreen::setTask(const TaskInfo *task)
{
    m_logFilePath = task->logFilePath();
    m_ui->labelTaskName->setText(task->name());
    m_ui->labelProtectedSince->setText(task->created().toString());
    m_ui->labelStatus->setText(task->stateText());
    m_ui->labelType->setText(task->typeText());

    const bool hasFailed = task->state() == TaskInfo::ErrorState;
    m_ui->widgetLastError->setMaximumHeight(hasFailed ? openErrorRowHeight : 0);
    if (hasFailed)
        m_ui->labelLastError->setText(task->lastError());

    updateRunTimes(*task);
    m_ui->labelSchedule->setText(task->scheduleDescription());
    m_ui->labelVersioning->setText(task->versioningText());
    m_ui->commandLinkButtonTaskAction->setDescription(
        task->type() == TaskInfo::BackupTask ? "Start Backup" : "Start Sync");
}

void TaskInfoScreen::updateRunTimes(const TaskInfo &task)
{
    if (!task.isIdle())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_ui->labelLastBackup->setText(RunTexts::lastRun(task.lastRun(), now));

    if (const QDateTime next = task.nextRunTime(now); next.isValid())
        m_ui->labelNextBackup->setText(RunTexts::nextRun(next, now));
    else if (task.isRealtime())
        m_ui->labelNextBackup->setText("Task currently paused.");
    else
        m_ui->labelNextBackup->setText("Task not scheduled to run automatically.");
}
