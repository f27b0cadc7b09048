#include "setup/EditScreen.h"
#include "ui_EditScreen.h"

#include "setup/ConnectionDialog.h"
#include "setup/FilterDialog.h"
#include "setup/FormHelpers.h"
#include "setup/OptionControls.h"

#include <QEvent>
#include <QMessageBox>

namespace {

/// Where the Fast Scan and Conflict tabs stand, which only a Sync task has.
constexpr int syncTabsIndex = 2;

} // namespace

/// Runs `edit` on the signal, provided that there is an edit copy to write into.
template<typename Sender, typename Signal, typename Edit>
void EditScreen::onEdit(const Sender *sender, Signal signal, Edit edit)
{
    connect(sender, signal, this, [this, edit] {
        if (m_editCopy)
            edit();
    });
}

EditScreen::EditScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::EditScreen>())
{
    m_ui->setupUi(this);
    m_options = std::make_unique<OptionControls>(*m_ui);
    setUpOverview();
    setUpOptions();
    setUpAdvanced();

    m_ui->listViewFilter->setModel(&m_filterModel);
    onEdit(m_ui->commandLinkButtonAddFilter, &QPushButton::clicked, [this] { addFilter(); });
    onEdit(m_ui->commandLinkButtonRemoveFilter, &QPushButton::clicked, [this] { removeFilters(); });

    connect(m_ui->commandLinkButtonApplyEdit, &QPushButton::clicked, this, [this] {
        releaseTask();
        emit editDone();
    });
    connect(m_ui->commandLinkButtonCancelEdit, &QPushButton::clicked, this, [this] {
        releaseTask();
        emit editCancelled();
    });
}

EditScreen::~EditScreen()
{
    releaseTask();
}

void EditScreen::setTask(const TaskInfo *task, TaskInfo *editCopy)
{
    releaseTask();
    m_ui->labelTaskNameEdit->setText(task->name());
    m_ui->tabWidgetEdit->setCurrentWidget(m_ui->tabEditMain);
    m_ui->lineEditName->setText(editCopy->name());
    showLocations(*editCopy);
    m_options->show(*editCopy);
    m_ui->widgetSchedule->setSchedule(&editCopy->schedule());
    m_ui->checkBoxDisplayActions->setChecked(editCopy->displayActions());
    m_ui->spinBoxTimePresision->setValue(editCopy->timePrecision());
    showPriority(editCopy->priority());
    m_filterModel.setStringList(editCopy->filters());
    showTaskType(*editCopy);

    m_editCopy = editCopy;
    connect(editCopy, &QObject::destroyed, this, &EditScreen::releaseTask);
}

void EditScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        m_ui->retranslateUi(this);
        m_options->showVersioningForType();
    }
}

void EditScreen::setUpOverview()
{
    onEdit(m_ui->lineEditName, &QLineEdit::textChanged,
           [this] { m_editCopy->setName(m_ui->lineEditName->text()); });
    onEdit(&m_options->types, &QButtonGroup::idClicked, [this] { applyTaskType(); });
    onEdit(m_ui->pushButtonChangeMaster, &QPushButton::clicked, [this] { changeLocation(true); });
    onEdit(m_ui->pushButtonChangeTarget, &QPushButton::clicked, [this] { changeLocation(false); });
}

void EditScreen::setUpOptions()
{
    for (const auto *side : {&m_options->sourceVersioning, &m_options->targetVersioning}) {
        side->frame()->setEnabled(side->isOn());
        connect(side->box(), &QCheckBox::toggled, side->frame(), &QWidget::setEnabled);
        onEdit(side, &VersioningControls::changed, [this] { saveVersioning(); });
    }
    onEdit(&m_options->fastScanModes, &QButtonGroup::idClicked,
           [this] { m_editCopy->setFastScan(m_options->fastScan()); });
    onEdit(&m_options->conflictModes, &QButtonGroup::idClicked,
           [this] { m_editCopy->setConflictMode(m_options->conflictMode()); });
}

void EditScreen::setUpAdvanced()
{
    QComboBox *priorities = m_ui->comboBoxPriority;
    priorities->addItem("Idle", int(QThread::IdlePriority));
    priorities->addItem("Low", int(QThread::LowPriority));
    priorities->addItem("Normal", int(QThread::NormalPriority));
    priorities->addItem("High", int(QThread::HighPriority));
    onEdit(priorities, &QComboBox::currentIndexChanged, [this, priorities] {
        m_editCopy->setPriority(QThread::Priority(priorities->currentData().toInt()));
    });
    onEdit(m_ui->checkBoxDisplayActions, &QCheckBox::toggled,
           [this] { m_editCopy->setDisplayActions(m_ui->checkBoxDisplayActions->isChecked()); });
    onEdit(m_ui->spinBoxTimePresision, &QSpinBox::valueChanged,
           [this] { m_editCopy->setTimePrecision(m_ui->spinBoxTimePresision->value()); });
}

void EditScreen::releaseTask()
{
    if (m_editCopy)
        disconnect(m_editCopy, &QObject::destroyed, this, &EditScreen::releaseTask);
    m_editCopy = nullptr;
    m_ui->widgetSchedule->setSchedule(nullptr);
}

void EditScreen::showLocations(const TaskInfo &task)
{
    m_ui->labelMasterInfo->setText(task.sourceDescription());
    m_ui->labelTargetInfo->setText(task.targetDescription());
}

void EditScreen::showPriority(QThread::Priority priority)
{
    QComboBox *priorities = m_ui->comboBoxPriority;
    const int index = priorities->findData(int(priority));
    priorities->setCurrentIndex(index >= 0 ? index
                                           : priorities->findData(int(QThread::NormalPriority)));
}

void EditScreen::showTaskType(const TaskInfo &task)
{
    QTabWidget *tabs = m_ui->tabWidgetEdit;
    const bool hasSyncTabs = tabs->indexOf(m_ui->tabEditFastScan) >= 0;
    if (m_options->isBackup() && hasSyncTabs) {
        tabs->removeTab(syncTabsIndex);
        tabs->removeTab(syncTabsIndex);
    } else if (!m_options->isBackup() && !hasSyncTabs) {
        tabs->insertTab(syncTabsIndex, m_ui->tabEditConflict, "Conflict");
        tabs->insertTab(syncTabsIndex, m_ui->tabEditFastScan, "Fast Scan");
    }
    m_options->showVersioningForType();
    m_ui->widgetSchedule->setRealtimeAllowed(m_options->allowsRealtime(task.sourceInfo()));
}

// The program goes on behind a modal dialog, so the answer may be for a task that has gone.
int EditScreen::ask(QDialog &dialog)
{
    const TaskInfo *askedFor = m_editCopy;
    const int answer = dialog.exec();
    return m_editCopy && m_editCopy == askedFor ? answer : QDialog::Rejected;
}

void EditScreen::applyTaskType()
{
    m_editCopy->setType(m_options->type());
    showTaskType(*m_editCopy);
    if (m_options->isBackup()) {
        m_options->imposeBackupOptions();
        m_editCopy->setFastScan(m_options->fastScan());
        m_editCopy->setConflictMode(m_options->conflictMode());
    }
}

void EditScreen::saveVersioning()
{
    const VersioningControls &source = m_options->sourceVersioning;
    const VersioningControls &target = m_options->targetVersioning;
    m_editCopy->setSourceMaxVersions(source.maxVersions());
    m_editCopy->setTargetMaxVersions(target.maxVersions());
    m_editCopy->setSourceMaxAgeDays(source.maxAgeDays());
    m_editCopy->setTargetMaxAgeDays(target.maxAgeDays());
    m_editCopy->setSourceVersioning(source.isOn());
    m_editCopy->setTargetVersioning(target.isOn());
}

void EditScreen::changeLocation(bool isSource)
{
    const ConnectionInfo other = isSource ? m_editCopy->targetInfo() : m_editCopy->sourceInfo();
    ConnectionDialog dialog(isSource, &other);
    if (ask(dialog) != QDialog::Accepted)
        return;
    const Side side = isSource ? Side::Source : Side::Target;
    if (!acceptSharedFolder(
            sharedFolderWarning(dialog.connectionInfo(), side, m_editCopy->type(), m_otherTasks)))
        return;
    if (isSource) {
        m_editCopy->setSourceInfo(dialog.connectionInfo());
        applyTaskType();
    } else {
        m_editCopy->setTargetInfo(dialog.connectionInfo());
    }
    showLocations(*m_editCopy);
}

void EditScreen::addFilter()
{
    FilterDialog dialog;
    if (ask(dialog) != QDialog::Accepted)
        return;
    QStringList filters = m_editCopy->filters() << dialog.filter();
    filters.sort();
    setFilters(filters);
}

void EditScreen::removeFilters()
{
    const QStringList selected = selectedTexts(m_ui->listViewFilter);
    if (selected.isEmpty())
        return showInformation("Select filter", "Please select a filter to remove.");
    QMessageBox box(QMessageBox::Question, "Confirm Removal",
                    selected.size() == 1
                        ? "Are you sure you wish to permanently remove this filter?"
                        : "Are you sure you wish to permanently remove these filters?",
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    if (ask(box) != QMessageBox::Yes)
        return;
    QStringList filters = m_editCopy->filters();
    filters.removeIf([&selected](const QString &filter) { return selected.contains(filter); });
    setFilters(filters);
}

void EditScreen::setFilters(const QStringList &filters)
{
    m_editCopy->setFilters(filters);
    m_filterModel.setStringList(filters);
}
