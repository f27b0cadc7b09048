#include "setup/TaskWizard.h"
#include "ui_TaskWizard.h"

#include "setup/FormHelpers.h"
#include "setup/OptionControls.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr int versioningHeight = 99;

} // namespace

TaskWizard::TaskWizard(QWidget *parent)
    : QWizard(parent)
    , m_ui(std::make_unique<Ui::TaskWizard>())
{
    m_ui->setupUi(this);
    m_options = std::make_unique<OptionControls>(*m_ui);
    m_ui->connectionWidgetMaster->setTitle("Source Connection");
    m_ui->connectionWidgetTarget->setTitle("Target Connection");
    m_ui->widgetSchedule->setSchedule(&m_schedule);

    addChoices(m_sourceFolders, {{m_ui->radioButtonDocuments, QStandardPaths::DocumentsLocation},
                                 {m_ui->radioButtonPictures, QStandardPaths::PicturesLocation},
                                 {m_ui->radioButtonMusic, QStandardPaths::MusicLocation},
                                 {m_ui->radioButtonVideo, QStandardPaths::MoviesLocation},
                                 {m_ui->radioButtonDesktop, QStandardPaths::DesktopLocation}});
    m_sourceFolders.addButton(m_ui->radioButtonCustom);
    offerCommonFolders();

    for (const auto *side : {&m_options->sourceVersioning, &m_options->targetVersioning}) {
        QWidget *frame = side->frame();
        frame->setMaximumHeight(0);
        connect(side->box(), &QCheckBox::toggled, frame,
                [frame](bool on) { foldFrame(frame, on, versioningHeight); });
    }
}

TaskWizard::~TaskWizard()
{
    m_ui->widgetSchedule->setSchedule(nullptr);
}

std::unique_ptr<TaskInfo> TaskWizard::createTask() const
{
    const VersioningControls &ofSource = m_options->sourceVersioning;
    const VersioningControls &ofTarget = m_options->targetVersioning;
    return std::make_unique<TaskInfo>(
        m_ui->lineEditTaskName->text(), source(), m_target, m_options->type(), ofSource.isOn(),
        ofTarget.isOn(), ofSource.maxVersions(), ofTarget.maxVersions(), ofSource.maxAgeDays(),
        ofTarget.maxAgeDays(), m_options->fastScan(), m_schedule, m_options->conflictMode());
}

bool TaskWizard::validateCurrentPage()
{
    if (currentPage() == m_ui->wizardPageType)
        return validateType();
    if (currentPage() == m_ui->wizardPageMasterCommon)
        return validateCommonSource();
    if (currentPage() == m_ui->wizardPageMasterCustom)
        return validateCustomSource();
    if (currentPage() == m_ui->wizardPageTarget)
        return validateTarget();
    return true;
}

int TaskWizard::nextId() const
{
    if (currentPage() == m_ui->wizardPageMasterCommon && !m_ui->radioButtonCustom->isChecked())
        return m_ui->wizardPageMasterCustom->nextId();
    if (currentPage() == m_ui->wizardPageVersioning && m_ui->radioButtonBackup->isChecked())
        return m_ui->wizardPageConflict->nextId();
    return QWizard::nextId();
}

void TaskWizard::initializePage(int id)
{
    QWizard::initializePage(id);
    if (page(id) == m_ui->wizardPageMasterCommon)
        offerCommonFolders();
}

// A task from a folder that is not there fails at once. A folder that the user's folder settings
// have turned off is the home folder itself, which is not what the choice promises either.
void TaskWizard::offerCommonFolders()
{
    for (QAbstractButton *button : m_sourceFolders.buttons()) {
        if (button == m_ui->radioButtonCustom)
            continue;
        const auto location = QStandardPaths::StandardLocation(m_sourceFolders.id(button));
        const QString path = QStandardPaths::writableLocation(location);
        const bool exists = QFileInfo(path).isDir() && QDir(path) != QDir::home();
        button->setEnabled(exists);
        button->setToolTip(exists ? path : tr("There is no %1 folder.").arg(button->text()));
        if (!exists && button->isChecked())
            m_ui->radioButtonCustom->setChecked(true);
    }
}

void TaskWizard::changeEvent(QEvent *event)
{
    QWizard::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

bool TaskWizard::validateType()
{
    if (m_ui->lineEditTaskName->text().isEmpty()) {
        showInformation("Enter Task Name", "Please enter the task's name before continuing.");
        m_ui->lineEditTaskName->setFocus(Qt::OtherFocusReason);
        return false;
    }
    m_options->showVersioningForType();
    if (m_options->isBackup())
        m_options->imposeBackupOptions();
    return true;
}

bool TaskWizard::validateCommonSource()
{
    return m_ui->radioButtonCustom->isChecked() || acceptsSharing(source(), Side::Source);
}

bool TaskWizard::validateCustomSource()
{
    m_customSource = m_ui->connectionWidgetMaster->connectionInfo();
    return m_ui->connectionWidgetMaster->requireSelection()
           && acceptsSharing(m_customSource, Side::Source);
}

bool TaskWizard::acceptsSharing(const ConnectionInfo &chosen, Side side) const
{
    return acceptSharedFolder(sharedFolderWarning(chosen, side, m_options->type(), m_otherTasks));
}

bool TaskWizard::validateTarget()
{
    m_ui->widgetSchedule->setRealtimeAllowed(m_ui->connectionWidgetTarget->hasSelection()
                                             && m_options->allowsRealtime(source()));
    if (!m_ui->connectionWidgetTarget->requireSelection())
        return false;
    m_target = m_ui->connectionWidgetTarget->connectionInfo();
    if (targetIsSeparate())
        return acceptsSharing(m_target, Side::Target);
    showInformation("Invalid Target",
                    "The Target folder you selected conflicts with the Source folder.  You must "
                    "change either the Source or Target location so they are not the same or "
                    "contain each other.");
    return false;
}

ConnectionInfo TaskWizard::source() const
{
    if (m_ui->radioButtonCustom->isChecked())
        return m_customSource;
    const QString path = QStandardPaths::writableLocation(
        QStandardPaths::StandardLocation(m_sourceFolders.checkedId()));
    return {ConnectionInfo::LocalConnection, path.endsWith('/') ? path : path + '/'};
}

// Comparing paths would not do for a common folder either: it is often a link to another disk.
bool TaskWizard::targetIsSeparate() const
{
    return !source().isSameOrParent(m_target);
}
