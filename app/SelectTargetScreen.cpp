#include "app/SelectTargetScreen.h"
#include "ui_SelectTargetScreen.h"

#include "engine/task/TaskInfo.h"
#include "setup/ConnectionDialog.h"

namespace {

/// Every location has a host: for a local folder, its path.
bool hasPlace(const ConnectionInfo &location)
{
    return !location.getHost().isEmpty();
}

} // namespace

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
    const bool isChosen = hasPlace(processor->destination());
    m_ui->labelRestoreTargetInfo->setText(
        isChosen ? processor->destination().getDescription()
                 : tr("No location chosen yet. Press Change to choose one."));
    m_ui->commandLinkButtonApplySelectTarget->setEnabled(isChosen);
}

void SelectTargetScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

// The run would keep the Source or the Target as a custom destination, and the user, who has not
// named one yet, would restore into it unawares. So the custom choice begins with no location.
void SelectTargetScreen::selectKind(int kind)
{
    RestoreProcessor *processor = m_run.get();
    const bool isCustom = kind == RestoreProcessor::RestoreToCustom;
    if (!processor || (isCustom && processor->destinationKind() == kind))
        return;
    processor->setDestinationKind(RestoreProcessor::DestinationKind(kind));
    if (isCustom)
        processor->setDestination({});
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
