#include "app/MainWindow.h"

#include "engine/run/RestoreProcessor.h"
#include "platform/Settings.h"
#include "setup/TaskWizard.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>

namespace {

bool ask(const QString &title, const QString &question)
{
    return QMessageBox::question(nullptr, title, question) == QMessageBox::Yes;
}

/// Shows the warning without waiting for the user, who may go on with the tasks meanwhile.
void warn(QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->show();
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::MainWindow>())
    , m_saveWarning(QMessageBox::Warning, tr("Tasks Not Saved"),
                    tr("Your tasks could not be saved completely. Please check that %1 can be "
                       "written and that your keyring is unlocked.")
                        .arg(TaskList::tasksFilePath()))
    , m_passwordWarning(QMessageBox::Warning, tr("Passwords Not Moved"),
                        tr("Some passwords could not be moved from your task file to your "
                           "keyring, so they stay in the file as they were. Your changes are "
                           "saved. Please check that your keyring is unlocked."))
{
    m_ui->setupUi(this);
    m_ui->listViewTasks->setModel(&m_taskListModel);
    m_saveWarning.setTextFormat(Qt::PlainText);
    m_passwordWarning.setTextFormat(Qt::PlainText);
    connectTasks();
    connectScreens();
    connect(&m_trayIcon, &TrayIcon::openRequested, this, &MainWindow::open);
    connect(&m_trayIcon, &TrayIcon::quitRequested, this, &MainWindow::exit);

    m_ui->listViewTasks->setCurrentIndex(m_taskListModel.index(0));
    updateScreen();
    m_tasks.startRealtimeTasks();
    restoreGeometry(Settings::geometry.value());
    reportDamagedTaskFile();
}

MainWindow::~MainWindow()
{
    // The screens borrow from the tasks and their runs, so they go first, and hear no more of them.
    m_tasks.list().disconnect(this);
    m_tasks.runs().disconnect(this);
    m_ui->listViewTasks->selectionModel()->disconnect(this);
    delete centralWidget();
}

// Without a word the user would take the missing tasks for deleted, and their Targets for
// unguarded.
void MainWindow::reportDamagedTaskFile()
{
    const QString keptAs = m_tasks.list().keptAside();
    if (keptAs.isEmpty())
        return;
    warn(this, tr("Task File Damaged"),
         tr("Your task file could not be read in full, so some of your tasks may be missing. It "
            "was kept as %1.")
             .arg(keptAs));
}

void MainWindow::connectTasks()
{
    connect(&m_tasks.list(), &TaskList::listChanged, this, &MainWindow::taskListChanged);
    connect(&m_tasks.list(), &TaskList::stateChanged, this, &MainWindow::taskStateChanged);
    connect(&m_tasks.runs(), &RunTable::runChanged, this, &MainWindow::taskProcessorChanged);
    connect(&m_tasks.runs(), &RunTable::runEnded, this, &MainWindow::closeIfDone);
    connect(&m_tasks, &TaskKeeper::saveFailed, &m_saveWarning, &QWidget::show);
    connect(&m_tasks, &TaskKeeper::passwordsLeftInFile, &m_passwordWarning, &QWidget::show);
    connect(&m_scheduler, &Scheduler::ticked, this, &MainWindow::refreshRunTimes);
}

void MainWindow::connectScreens()
{
    connect(m_ui->listViewTasks->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::updateScreen);
    connect(m_ui->commandLinkButtonAddTask, &QAbstractButton::clicked, this, &MainWindow::addTask);
    connect(m_ui->commandLinkButtonSettings, &QAbstractButton::clicked, this,
            [this] { showSettings(true); });
    connect(m_ui->widgetSettings, &SettingsScreen::finished, this, [this] { showSettings(false); });

    connect(m_ui->widgetTaskInfo, &TaskInfoScreen::startTask, this, &MainWindow::startTask);
    connect(m_ui->widgetTaskInfo, &TaskInfoScreen::restoreTask, this, &MainWindow::restoreTask);
    connect(m_ui->widgetTaskInfo, &TaskInfoScreen::editTask, this, &MainWindow::editTask);
    connect(m_ui->widgetTaskInfo, &TaskInfoScreen::removeTask, this, &MainWindow::removeTask);
    connect(m_ui->widgetEdit, &EditScreen::editDone, this, [this] { endEdit(true); });
    connect(m_ui->widgetEdit, &EditScreen::editCancelled, this, [this] { endEdit(false); });
}

TaskInfo *MainWindow::selectedTask() const
{
    return m_taskListModel.taskAt(m_ui->listViewTasks->currentIndex());
}

MainWindow::Page MainWindow::currentPage()
{
    if (m_showingSettings)
        return SettingsPage;
    const TaskInfo *task = selectedTask();
    if (!task)
        return WelcomePage;
    if (task->state() == TaskInfo::EditingState)
        return EditPage;
    return task->isIdle() ? TaskInfoPage : pageOfStage(*m_tasks.runs().processor(*task));
}

MainWindow::Page MainWindow::pageOfStage(const TaskProcessor &processor)
{
    switch (processor.stage()) {
    case TaskProcessor::ReviewActionsStage:
        return PromptPage;
    case TaskProcessor::SelectHistoryStage:
        return SelectHistoryPage;
    case TaskProcessor::SelectDestinationStage:
        return SelectTargetPage;
    default:
        return RunningPage;
    }
}

void MainWindow::updateScreen()
{
    const Page page = currentPage();
    m_ui->tabWidgetTaskInfo->setCurrentIndex(page);
    fillPage(page);
}

void MainWindow::fillPage(Page page)
{
    TaskInfo *task = selectedTask();
    if (!task)
        return;
    TaskProcessor *processor = m_tasks.runs().processor(*task);
    switch (page) {
    case TaskInfoPage:
        return m_ui->widgetTaskInfo->setTask(task);
    case RunningPage:
        return m_ui->widgetRunning->setTask(task, processor);
    case PromptPage:
        return m_ui->widgetPrompt->setTask(task, processor);
    case EditPage:
        m_ui->widgetEdit->setOtherTasks(otherTasks(task));
        return m_ui->widgetEdit->setTask(task, m_tasks.editCopy(*task));
    case SelectHistoryPage:
        return m_ui->widgetHistory->setTask(task, qobject_cast<RestoreProcessor *>(processor));
    case SelectTargetPage:
        return m_ui->widgetSelectTarget->setTask(task, qobject_cast<RestoreProcessor *>(processor));
    case WelcomePage:
    case SettingsPage:
        return;
    }
}

void MainWindow::showSettings(bool show)
{
    if (show)
        m_ui->widgetSettings->loadSettings();
    m_showingSettings = show;
    updateScreen();
}

/// Null when the selected task cannot take a command. The user is told why, unless the task has
/// only just been started, as by the first half of a double click.
TaskInfo *MainWindow::selectedIdleTask()
{
    TaskInfo *task = selectedTask();
    if (!task || m_tasks.runs().isStarting(*task))
        return nullptr;
    if (task->isIdle())
        return task;
    QMessageBox::information(
        nullptr, tr("Task Running"),
        tr("The task is currently running, please stop it before continuing."));
    return nullptr;
}

OtherTasks MainWindow::otherTasks(const TaskInfo *task) const
{
    OtherTasks others;
    for (const TaskInfo *other : m_tasks.list().tasks()) {
        if (other != task)
            others.append(other);
    }
    return others;
}

void MainWindow::addTask()
{
    TaskWizard wizard;
    wizard.setOtherTasks(otherTasks(nullptr));
    if (wizard.exec() != QDialog::Accepted)
        return;
    m_tasks.add(wizard.createTask());
    // The user has just made it, so the next Start is meant for it. New tasks go to the end.
    m_ui->listViewTasks->setCurrentIndex(m_taskListModel.index(m_taskListModel.rowCount() - 1));
}

void MainWindow::startTask()
{
    if (TaskInfo *task = selectedIdleTask())
        m_tasks.runs().start(*task);
}

void MainWindow::restoreTask()
{
    if (TaskInfo *task = selectedIdleTask())
        m_tasks.runs().restore(*task);
}

void MainWindow::editTask()
{
    if (TaskInfo *task = selectedIdleTask())
        m_tasks.beginEdit(*task);
}

void MainWindow::removeTask()
{
    TaskInfo *task = selectedIdleTask();
    if (!task || !ask(tr("Confirm Removal"), tr("Are you sure you wish to remove this task?")))
        return;
    // Its schedule may have started it while the question stood.
    if (selectedIdleTask() != task)
        return;
    m_ui->listViewTasks->setCurrentIndex({});
    m_tasks.remove(*task);
    // The end of its real-time run is news that can select its row again, which is now another's.
    updateScreen();
}

void MainWindow::endEdit(bool apply)
{
    TaskInfo *task = selectedTask();
    if (task && apply)
        m_tasks.applyEdit(*task);
    else if (task)
        m_tasks.cancelEdit(*task);
}

void MainWindow::saveTasks()
{
    m_tasks.save();
}

void MainWindow::taskListChanged(const QString &id)
{
    const TaskInfo *task = selectedTask();
    if (!task)
        m_ui->listViewTasks->setCurrentIndex(m_taskListModel.index(0));
    else if (task->id() == id)
        updateScreen();
    closeIfDone();
}

void MainWindow::taskProcessorChanged(const QString &id)
{
    const TaskInfo *task = selectedTask();
    if (!task || task->id() != id)
        return;
    if (const TaskProcessor *processor = m_tasks.runs().processor(*task))
        fillPage(pageOfStage(*processor));
}

void MainWindow::taskStateChanged(const QString &id)
{
    const TaskInfo *task = m_tasks.list().find(id);
    if (task && task->state() == TaskInfo::WaitingState)
        m_lastWaitingId = id;
    if (task && !m_quitting && (isMinimized() || !isVisible()))
        m_trayIcon.announceState(*task);
}

void MainWindow::refreshRunTimes()
{
    if (const TaskInfo *task = selectedTask(); task && task->isIdle())
        fillPage(TaskInfoPage);
}

// A run that waits for the user is what the tray has announced, and why the window is opened.
// The one that began to wait last is the one that the latest balloon named.
void MainWindow::selectWaitingTask()
{
    const auto isWaiting = [](const TaskInfo *task) {
        return task && task->state() == TaskInfo::WaitingState;
    };
    if (isWaiting(selectedTask()))
        return;
    const TaskList &list = m_tasks.list();
    const TaskInfo *latest = list.find(m_lastWaitingId);
    int chosen = -1;
    for (int row = 0; row < list.count(); ++row) {
        if (isWaiting(list.at(row)) && (chosen < 0 || list.at(row) == latest))
            chosen = row;
    }
    if (chosen >= 0)
        m_ui->listViewTasks->setCurrentIndex(m_taskListModel.index(chosen));
}

void MainWindow::open()
{
    selectWaitingTask();
    if (m_lastWindowState == Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        m_lastWindowState = windowState();
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void MainWindow::exit()
{
    m_quitting = true;
    close();
}

void MainWindow::closeIfDone()
{
    if (m_quitting && !m_tasks.isAnyBusy())
        close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    if (closesToTray()) {
        hide();
        m_trayIcon.announceFirstClose();
        return;
    }

    if (!m_tasks.isAnyBusy())
        Settings::geometry.setValue(saveGeometry());
    else if (!confirmClose() || m_tasks.isAnyBusy())
        return; // If confirmed, the end of the last run closes the window again.

    m_quitting = false;
    // A save that fails shows its warning, which the program must not end under. One that is
    // already showing cannot be waited for.
    m_tasks.save();
    for (QMessageBox *warning : {&m_saveWarning, &m_passwordWarning}) {
        if (warning->isVisible()) {
            warning->hide();
            warning->exec();
        }
    }
    event->accept();
    emit finished();
}

bool MainWindow::closesToTray() const
{
    return !m_quitting && QSystemTrayIcon::isSystemTrayAvailable() && Settings::closeToTray.value();
}

/// Asks whether the busy tasks may be stopped, and if so tells them to stop.
bool MainWindow::confirmClose()
{
    m_quitting = ask(tr("Confirm Close"),
                     tr("Tasks are currently running, are you sure you wish to close?"));
    m_scheduler.setActive(!m_quitting);
    if (!m_quitting)
        return false;
    m_ui->widgetPrompt->clearModel();
    m_ui->widgetHistory->clearModel();
    m_tasks.cancelAll();
    return true;
}
