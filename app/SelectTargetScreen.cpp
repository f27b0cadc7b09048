#include "app/SelectTargetScreen.h"
#include "ui_SelectTargetScreen.h"

#include "engine/task/TaskInfo.h"
#include "setup/ConnectionDialog.h"

SelectTargetScreen::SelectTargetScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SelectTargetScreen>())
{
    m_ui->setupUi(this);
    m_kinds.addButton(m_ui->radioButtonTargetMaster, RestoreProcessor::RestoreToSource);
    m_kinds.addButton(m_ui->radioButtonTargetTarget, RestoreProcessor::RestoreToTarget);
    m_kinds.addButton(m_ui->radioButtonTargetCustom, RestoreProcessor::RestoreToCustom);
    connect(&m_kinds, &QButtonGroup::idClicked, this, &SelectTargetScreen::selectKind);
    connect(m_ui->pushButtonChangeRestoreTarget, &QAbstractButton::clicked, this,
            &SelectTargetScreen::chooseLocation);
    connect(m_ui->commandLinkButtonApplySelectTarget, &QAbstractButton::clicked, this,
            [this] { m_run.proceed(); });
    connect(m_ui->commandLinkButtonCancelSelectTarget, &QAbstractButton::clicked, this,
            [this] { m_run.cancel(); });
}

SelectTargetScreen::~SelectTargetScreen() = default;

void SelectTargetScreen::setTask(const TaskInfo *task, RestoreProcessor *processor)
{
    m_run = decltype(m_run)(processor);
    if (!m_run.get())
        return;

    m_ui->labelTaskNameSelectTarget->setText(task->name());
    if (QAbstractButton *button = m_kinds.button(processor->destinationKind()))
        button->setChecked(true);
    m_ui->labelRestoreTargetInfo->setText(processor->destination().getDescription());
}

void SelectTargetScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void SelectTargetScreen::selectKind(int kind)
{
    if (RestoreProcessor *processor = m_run.get())
        processor->setDestinationKind(RestoreProcessor::DestinationKind(kind));
}

void SelectTargetScreen::chooseLocation()
{
    ConnectionDialog dialog(false, nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Quit in the tray's menu can end the run while the dialog is open.
    if (RestoreProcessor *processor = m_run.get()) {
        processor->setDestinationKind(RestoreProcessor::RestoreToCustom);
        processor->setDestination(dialog.connectionInfo());
    }
}
