#include "engine/run/TaskProcessor.h"
#include "platform/Folders.h"
#include "setup/ElidedLabel.h"
#include "tests/app/WindowDriver.h"
#include "tests/setup/Chooser.h"
#include "tests/support/BlockedCredentials.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHelpEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QToolTip>
#include <QTreeView>
#include <QWizard>

namespace {

const QString start = "commandLinkButtonTaskAction";
const QString stop = start;
const QString succeeded = "Task run successfully.";
const QString failed = "Task run with error.";
const QString removalQuestion = "Confirm Removal: Are you sure you wish to remove this task?";
const QString closeQuestion =
    "Confirm Close: Tasks are currently running, are you sure you wish to close?";

/// The title of the page ends in "…" where the name goes on, and its tooltip is the whole name.
void showsTheStartOf(const QWidget &page, const QString &name)
{
    auto *title = page.findChild<ElidedLabel *>();
    QVERIFY(title && title->text() == name && title->isElided());
    const QPoint middle = title->rect().center();
    QHelpEvent event(QEvent::ToolTip, middle, title->mapToGlobal(middle));
    QCoreApplication::sendEvent(title, &event);
    QTRY_COMPARE(QToolTip::text(), name);
    QToolTip::hideText();
}

void chooseAction(const WindowDriver &user, const QString &fileName, const QString &action)
{
    auto *tree = &child<QTreeView>(user.page(), "treeViewActionPicker");
    tree->expandAll();
    const QModelIndexList rows = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                      fileName, 1, Qt::MatchRecursive);
    QCOMPARE(rows.size(), 1);
    tree->setCurrentIndex(rows.first().siblingAtColumn(4));
    auto *combo = tree->findChild<QComboBox *>();
    QVERIFY(combo && combo->findText(action) >= 0);
    combo->setCurrentText(action);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

public slots:
    void openUrl(const QUrl &url) { m_openedUrl = url; }

private slots:
    void init();

    void taskFromTheWizardIsReviewedAndRun();
    void folderOfAnotherTaskWaitsForAReview();
    void taskFromTheWizardIsTheOneToStart();
    void olderStepIsRestoredToAnotherFolder();
    void runIsStoppedAndItsLogOpened();
    void editIsDroppedOrApplied();
    void removalIsConfirmed();
    void pageFollowsTheSelectionExceptInTheSettings();
    void trayOpensOnTheTaskThatWaits();
    void secondStartDoesNothing();
    void taskThatStartsDuringTheQuestionIsNotRemoved();
    void failedRealtimeTaskTakesCommands_data();
    void failedRealtimeTaskTakesCommands();
    void removedRealtimeTaskGivesUpThePage();
    void dueTimeStartsOneRun();
    void missedRunIsMadeUp();
    void failedSaveIsReported();
    void damagedTaskFileIsReportedOnce();
    void passwordsLeftInTheFileAreReportedOnce();
    void quitStoresTheGeometry();
    void longNameDoesNotWidenTheWindow_data() { quitWhileBusy_data(); }
    void longNameDoesNotWidenTheWindow();
    void quitWhileBusy_data();
    void quitWhileBusy();
    void windowEndsWithoutAClose_data() { quitWhileBusy_data(); }
    void windowEndsWithoutAClose();

private:
    std::unique_ptr<TaskInfo> newTask(const QString &name = "Notes") const
    {
        return backupTask(name, m_source->path(), m_target->path());
    }
    std::unique_ptr<TaskInfo> dailyTask() const;
    /// Its runs do not get past connecting, as its Target never answers.
    std::unique_ptr<TaskInfo> stuckTask();
    /// Makes a task of that type from the Source to the Target through the wizard.
    void addTask(WindowDriver &user, const QString &name, const QString &type) const;
    void storeTaskFor(const QString &page);
    void reach(WindowDriver &user, const QString &page) const;

    std::optional<Folder> m_source;
    std::optional<Folder> m_target;
    QTcpServer m_silentServer;
    QUrl m_openedUrl;
};

void MainWindowTest::init()
{
    Sandbox::reset();
    m_source.emplace(Tree{{"a.txt", "one"}, {"b.txt", "two"}});
    m_target.emplace();
    m_silentServer.close();
}

std::unique_ptr<TaskInfo> MainWindowTest::dailyTask() const
{
    auto task = newTask();
    task->schedule().setType(Schedule::Daily);
    task->schedule().setTimes({{8, 0}});
    return task;
}

std::unique_ptr<TaskInfo> MainWindowTest::stuckTask()
{
    m_silentServer.listen(QHostAddress::LocalHost);
    auto task = dailyTask();
    task->setTargetInfo(
        {ConnectionInfo::FtpConnection, "127.0.0.1", "/", m_silentServer.serverPort(), "ann", ""});
    return task;
}

void MainWindowTest::taskFromTheWizardIsReviewedAndRun()
{
    WindowDriver user;
    QVERIFY(user.isOn("tabWelcome"));
    screenshot(user.window, "main-welcome");
    user.onNextDialog([](QDialog &wizard) { wizard.reject(); });
    click(user.window, "commandLinkButtonAddTask");
    QVERIFY(user.isOn("tabWelcome"));

    addTask(user, "<b>Notes", "Sync");
    QVERIFY(user.showsStatus("Task not run."));
    QCOMPARE(user.taskNames(), QStringList("<b>Notes"));
    QCOMPARE(user.text("labelType"), "Sync");
    QCOMPARE(user.text("labelNextBackup"), "Task not scheduled to run automatically.");
    QCOMPARE(storedTasks()->count(), 1);

    user.click(start);
    AWAIT(user.isOn("tabPrompt"));
    // A new Sync copies what one side lacks; the review can still hold a copy back.
    chooseAction(user, "b.txt", "Skip");
    screenshot(user.window, "main-review");
    user.click("commandLinkButtonApplyActions");
    AWAIT(user.showsStatus(succeeded));
    QCOMPARE(m_target->tree(), Tree({{"a.txt", "one"}}));
    QCOMPARE(child(user.page(), "widgetLastError").maximumHeight(), 0);
    AWAIT(storedTasks()->at(0)->state() == TaskInfo::SuccessState);
}

// A task made again over the Target of another, and one whose Target the edit screen has moved
// onto the Source of another, change that folder only once the user has seen what would go.
void MainWindowTest::folderOfAnotherTaskWaitsForAReview()
{
    const Folder big({{"big/1", "one"}, {"big/2", "two"}});
    const Folder bigTarget;
    const Folder small({{"only.txt", "1"}});
    const Folder smallTarget;
    storeTask(backupTask("Big files", big.path(), bigTarget.path()));
    storeTask(backupTask("Recreated", small.path(), bigTarget.path()));
    storeTask(backupTask("Moved", small.path(), smallTarget.path()));
    WindowDriver user;
    for (const int row : {0, 2}) {
        user.select(row);
        user.click(start);
        AWAIT(user.showsStatus(succeeded));
    }
    user.click("commandLinkButtonEdit");
    user.onNextDialog([&](QDialog &dialog) {
        QVERIFY(chooseFolder(dialog, big.path()));
        click(dialog, "commandLinkButtonApply");
    });
    user.click("pushButtonChangeTarget");
    QVERIFY(user.takeMessages().contains("This folder is the Source of the task \"Big files\"."));
    user.click("commandLinkButtonApplyEdit");

    for (const auto &[row, folder] : {std::pair{1, &bigTarget}, std::pair{2, &big}}) {
        const Tree before = folder->tree();
        user.select(row);
        user.click(start);
        AWAIT(user.isOn("tabPrompt")
              && rowsOf(user.page(), "treeViewActionPicker").contains("big"));
        user.click("commandLinkButtonCancelActions");
        AWAIT(user.task(row).isIdle());
        QCOMPARE(folder->tree(), before);
    }
}

void MainWindowTest::addTask(WindowDriver &user, const QString &name, const QString &type) const
{
    user.onNextDialog([this, name, type](QDialog &dialog) {
        auto &wizard = static_cast<QWizard &>(dialog);
        const auto next = [&] { wizard.button(QWizard::NextButton)->click(); };
        next();
        ::type(wizard, "lineEditTaskName", name);
        click(wizard, "radioButton" + type);
        next();
        click(wizard, "radioButtonCustom");
        next();
        QVERIFY(chooseFolder(*wizard.currentPage(), m_source->path()));
        next();
        QVERIFY(chooseFolder(*wizard.currentPage(), m_target->path()));
        while (wizard.nextId() >= 0)
            next();
        wizard.button(QWizard::FinishButton)->click();
    });
    click(user.window, "commandLinkButtonAddTask");
}

void MainWindowTest::taskFromTheWizardIsTheOneToStart()
{
    const Folder elsewhere;
    storeTask(backupTask("Earlier", m_source->path(), elsewhere.path()));
    WindowDriver user;
    QCOMPARE(user.text("labelTaskName"), "Earlier");
    addTask(user, "New", "Backup");
    QCOMPARE(user.taskNames(), QStringList({"Earlier", "New"}));
    QCOMPARE(user.text("labelTaskName"), "New");

    user.click(start);
    AWAIT(user.showsStatus(succeeded));
    QCOMPARE(user.text("labelTaskName"), "New");
    QCOMPARE(m_target->tree(), m_source->tree());
    QVERIFY(!user.task(0).lastRun().isValid());
}

void MainWindowTest::olderStepIsRestoredToAnotherFolder()
{
    storeTask(newTask());
    WindowDriver user;
    user.click(start);
    AWAIT(user.showsStatus(succeeded));
    const QDateTime firstRun = user.task().lastRun();
    m_source->write("a.txt", "changed");
    m_source->remove("b.txt");
    user.click(start);
    AWAIT(user.task().lastRun() > firstRun && user.showsStatus(succeeded));

    user.click("commandLinkButtonRestore");
    AWAIT(user.isOn("tabSelectHistory"));
    user.click("radioButtonRestoreTarget");
    user.click("pushButtonPrev");
    user.click("commandLinkButtonApplySelectHistory");
    AWAIT(user.isOn("tabSelectTarget"));

    const Folder elsewhere;
    user.onNextDialog([&](QDialog &dialog) {
        QVERIFY(chooseFolder(dialog, elsewhere.path()));
        click(dialog, "commandLinkButtonApply");
    });
    user.click("pushButtonChangeRestoreTarget");
    AWAIT(user.text("labelRestoreTargetInfo").contains(QDir(elsewhere.path()).dirName()));
    user.click("commandLinkButtonApplySelectTarget");
    AWAIT(user.showsStatus(succeeded));
    QCOMPARE(elsewhere.tree(), Tree({{"a.txt", "one"}, {"b.txt", "two"}}));
    QCOMPARE(m_source->tree(), Tree({{"a.txt", "changed"}}));
}

void MainWindowTest::runIsStoppedAndItsLogOpened()
{
    storeTask(stuckTask());
    WindowDriver user;
    user.click(start);
    AWAIT(user.isOn("tabTaskRunning"));
    AWAIT(user.text("labelCurrentAction") == "Connecting to Target.");
    QCOMPARE(user.text("labelStatus"), "Task currently running.");

    user.click(stop);
    AWAIT(user.showsStatus(failed));
    QVERIFY(!user.task().lastError().isEmpty());
    QCOMPARE(user.text("labelLastError"), user.task().lastError());

    screenshot(user.window, "main-failed");

    QDesktopServices::setUrlHandler("file", this, "openUrl");
    user.click("pushButtonOpenLog");
    QDesktopServices::unsetUrlHandler("file");
    QFile log(m_openedUrl.toLocalFile());
    QVERIFY(log.open(QFile::ReadOnly) && log.readAll().contains("Connecting to Target."));
}

void MainWindowTest::editIsDroppedOrApplied()
{
    storeTask(newTask("First"));
    auto second = newTask("Second");
    second->setState(TaskInfo::SuccessState);
    const QDateTime lastRun = second->lastRun();
    storeTask(std::move(second));
    WindowDriver user;
    user.select(1);

    user.click("commandLinkButtonEdit");
    type(user.page(), "lineEditName", "Dropped");
    user.click("commandLinkButtonCancelEdit");
    QVERIFY(user.showsStatus(succeeded));
    QCOMPARE(user.text("labelTaskName"), "Second");

    user.click("commandLinkButtonEdit");
    type(user.page(), "lineEditName", "Kept");
    user.select(0);
    QCOMPARE(user.text("labelTaskName"), "First");
    user.select(1);
    user.click("commandLinkButtonApplyEdit");
    QVERIFY(user.showsStatus(succeeded));
    QCOMPARE(user.taskNames(), QStringList({"First", "Kept"}));
    QCOMPARE(user.task(1).lastRun(), lastRun);
    QCOMPARE(storedTasks()->at(1)->name(), "Kept");
}

void MainWindowTest::removalIsConfirmed()
{
    storeTask(newTask("First"));
    storeTask(newTask("Second"));
    WindowDriver user;
    user.select(1);
    user.answerWith(QMessageBox::No);
    user.click("commandLinkButtonRemove");
    QCOMPARE(user.takeMessages(), removalQuestion);
    QCOMPARE(user.text("labelTaskName"), "Second");

    user.answerWith(QMessageBox::Yes);
    user.click("commandLinkButtonRemove");
    QCOMPARE(user.takeMessages(), removalQuestion);
    QCOMPARE(user.text("labelTaskName"), "First");
    QCOMPARE(storedTasks()->count(), 1);

    user.click("commandLinkButtonRemove");
    QCOMPARE(user.takeMessages(), removalQuestion);
    QVERIFY(user.isOn("tabWelcome"));
}

void MainWindowTest::pageFollowsTheSelectionExceptInTheSettings()
{
    auto watching = newTask("Watching");
    watching->schedule().setType(Schedule::Realtime);
    storeTask(newTask("Idle"));
    storeTask(std::move(watching));
    WindowDriver user;
    AWAIT(m_target->tree() == m_source->tree());
    QVERIFY(user.showsStatus("Task not run."));

    click(user.window, "commandLinkButtonSettings");
    user.select(1);
    QVERIFY(user.isOn("tabSettings"));
    screenshot(user.window, "main-settings");
    user.click("commandLinkButtonCancel");
    QVERIFY(user.isOn("tabTaskRunning"));

    AWAIT(user.text("labelCurrentAction") == "Monitoring files.");
    user.click(stop);
    AWAIT(user.showsStatus(succeeded));
    QCOMPARE(user.text("labelNextBackup"), "Task currently paused.");
}

// As when the schedule starts a task that asks for a review while the window is in the tray.
void MainWindowTest::trayOpensOnTheTaskThatWaits()
{
    const Folder otherSource({{"c.txt", "three"}});
    const Folder otherTarget;
    auto asking = backupTask("Asking", otherSource.path(), otherTarget.path());
    asking->setDisplayActions(true);
    storeTask(newTask("Earlier"));
    storeTask(std::move(asking));
    WindowDriver user;
    QCOMPARE(user.text("labelTaskName"), "Earlier");

    user.window.hide();
    user.keeper().runs().start(user.task(1));
    AWAIT(user.task(1).state() == TaskInfo::WaitingState);
    user.pickInTray("&Open");
    QVERIFY(user.window.isVisible());
    QVERIFY(user.isOn("tabPrompt"));
    QCOMPARE(user.text("labelTaskNamePrompt"), "Asking");
    screenshot(user.window, "main-opened-on-review");

    user.click("commandLinkButtonApplyActions");
    AWAIT(user.showsStatus(succeeded));
    QCOMPARE(user.text("labelTaskName"), "Asking");
    QCOMPARE(otherTarget.tree(), otherSource.tree());
}

void MainWindowTest::secondStartDoesNothing()
{
    storeTask(stuckTask());
    WindowDriver user;
    const QSignalSpy states(&user.task(), &TaskInfo::stateChanged);
    auto *button = &child<QAbstractButton>(user.page(), start);
    button->click();
    button->click();
    AWAIT(m_silentServer.hasPendingConnections());
    QCOMPARE(states.count(), 1);

    QCOMPARE(user.takeMessages(), "");

    QCoreApplication::processEvents();
    button->click();
    QCOMPARE(user.takeMessages(),
             "Task Running: The task is currently running, please stop it before continuing.");
    QCOMPARE(states.count(), 1);
}

void MainWindowTest::taskThatStartsDuringTheQuestionIsNotRemoved()
{
    storeTask(stuckTask());
    WindowDriver user;
    auto *scheduler = user.window.findChild<Scheduler *>();
    const auto tick = [&] { scheduler->tick(QDateTime({2025, 6, 15}, {7, 59, 30})); };
    QMetaObject::invokeMethod(scheduler, tick, Qt::QueuedConnection);
    click(user.page(), "commandLinkButtonRemove"); // At once, so the tick comes in the question.
    QVERIFY(user.takeMessages().startsWith(removalQuestion));
    QCOMPARE(user.taskNames(), QStringList("Notes"));
    AWAIT(user.isOn("tabTaskRunning"));
}

void MainWindowTest::failedRealtimeTaskTakesCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("page");
    QTest::newRow("start") << start << "tabTaskRunning";
    QTest::newRow("restore") << "commandLinkButtonRestore"
                             << "tabSelectHistory";
    QTest::newRow("edit") << "commandLinkButtonEdit"
                          << "tabEdit";
    QTest::newRow("remove") << "commandLinkButtonRemove"
                            << "tabWelcome";
}

void MainWindowTest::failedRealtimeTaskTakesCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, page);
    storeTaskFor("tabSelectHistory");
    const auto list = storedTasks();
    list->at(0)->schedule().setType(Schedule::Realtime);
    list->at(0)->setState(TaskInfo::NotRunState);
    QVERIFY(list->save());
    QVERIFY(QDir().rename(m_target->path(), QDir::tempPath() + "/away"));

    WindowDriver user;
    AWAIT(user.showsStatus(failed));
    QVERIFY(QDir().rename(QDir::tempPath() + "/away", m_target->path()));
    const QPointer worker = user.keeper().runs().processor(user.task());
    QVERIFY(worker->isRunning());

    user.click(button);
    QCOMPARE(user.takeMessages(), page == "tabWelcome" ? removalQuestion : "");
    QVERIFY(!worker);
    AWAIT(user.isOn(page));

    if (page == "tabEdit") {
        user.click("commandLinkButtonCancelEdit");
        QVERIFY(user.showsStatus(failed));
    }
}

void MainWindowTest::removedRealtimeTaskGivesUpThePage()
{
    auto failing = backupTask("Failing", m_source->path(), m_target->path("missing"));
    failing->schedule().setType(Schedule::Realtime);
    storeTask(std::move(failing));
    storeTask(newTask("Next"));
    WindowDriver user;
    AWAIT(user.showsStatus(failed));

    user.click("commandLinkButtonRemove");
    QCOMPARE(user.takeMessages(), removalQuestion);
    QCOMPARE(user.text("labelTaskName"), "Next");
}

void MainWindowTest::dueTimeStartsOneRun()
{
    storeTask(dailyTask());
    TaskKeeper tasks;
    Scheduler scheduler(tasks);
    const TaskInfo &task = *tasks.list().at(0);
    const auto startsAt = [&](int day, QTime time) {
        scheduler.tick(QDateTime({2025, 6, day}, time));
        return tasks.runs().isBusy(task);
    };

    QVERIFY(!startsAt(15, {7, 59, 0}));
    QVERIFY(startsAt(15, {7, 59, 1}));
    AWAIT(!tasks.isAnyBusy());
    QCOMPARE(m_target->tree(), m_source->tree());
    QVERIFY(!startsAt(15, {7, 59, 31}));
    QVERIFY(!startsAt(15, {8, 0, 1}));
    QVERIFY(startsAt(16, {7, 59, 45}));
}

void MainWindowTest::missedRunIsMadeUp()
{
    auto task = dailyTask();
    task->schedule().setRunMissed(true);
    task->setLastRun(QDateTime::currentDateTime().addDays(-3));
    storeTask(std::move(task));
    WindowDriver user;
    QVERIFY(user.text("labelLastBackup").endsWith(" days ago)."));
    QVERIFY(user.text("labelNextBackup").endsWith(" (scheduled to run)."));

    auto *timer = user.window.findChild<Scheduler *>()->findChild<QTimer *>();
    QVERIFY(timer->isActive() && timer->interval() == 30000);
    timer->setInterval(10);
    AWAIT(user.showsStatus(succeeded));
    QCOMPARE(m_target->tree(), m_source->tree());
}

void MainWindowTest::failedSaveIsReported()
{
    storeTask(newTask());
    WindowDriver user;
    const QString path = TaskList::tasksFilePath();
    QVERIFY(QFile::remove(path) && QDir().mkdir(path));

    user.click("commandLinkButtonEdit");
    user.click("commandLinkButtonApplyEdit");
    QCoreApplication::processEvents();
    QVERIFY(user.takeMessages().startsWith("Tasks Not Saved"));

    user.pickInTray("&Quit");
    QVERIFY(user.takeMessages().startsWith("Tasks Not Saved"));
    QCOMPARE(user.finished.count(), 1);
    QVERIFY(QDir().rmdir(path));
}

void MainWindowTest::damagedTaskFileIsReportedOnce()
{
    storeTask(newTask("First"));
    storeTask(newTask("Second"));
    const QString path = TaskList::tasksFilePath();
    QFile file(path);
    QVERIFY(file.open(QFile::ReadOnly));
    const QByteArray damaged = file.readAll().chopped(1);
    file.close();
    QVERIFY(file.open(QFile::WriteOnly) && file.write(damaged) == damaged.size());
    file.close();
    {
        WindowDriver user;
        QCOMPARE(user.taskNames(), QStringList("First"));
        QCoreApplication::processEvents();
        QCOMPARE(user.takeMessages(),
                 "Task File Damaged: Your task file could not be read in full, so some of your "
                 "tasks may be missing. It was kept as "
                     + path + ".damaged.");
        user.click("commandLinkButtonEdit");
        user.click("commandLinkButtonApplyEdit");
        QCoreApplication::processEvents();
    }
    QFile kept(path + ".damaged");
    QVERIFY(kept.open(QFile::ReadOnly) && kept.readAll() == damaged);
    const WindowDriver user;
    QCoreApplication::processEvents();
}

void MainWindowTest::passwordsLeftInTheFileAreReportedOnce()
{
    const QString clearText = "secret";
    auto task = newTask();
    task->setTargetInfo({ConnectionInfo::SftpConnection, "127.0.0.1", "/", 22, "ann", clearText});
    QFile file(TaskList::tasksFilePath());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()) && file.open(QFile::WriteOnly));
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_4_2);
    stream << QString("319dc89e-0915-4336-8a4f-bfcca3286cd9") << qint32(1);
    task->write(stream, {.target = true});
    file.close();

    const auto blocked = blockCredentialStore();
    {
        WindowDriver user;
        for (const QString name : {"Renamed", "Renamed again"}) {
            user.click("commandLinkButtonEdit");
            type(user.page(), "lineEditName", name);
            user.click("commandLinkButtonApplyEdit");
            QCoreApplication::processEvents();
            QCOMPARE(storedTasks()->at(0)->name(), name);
        }
        QCOMPARE(user.takeMessages(),
                 "Passwords Not Moved: Some passwords could not be moved from your task file to "
                 "your keyring, so they stay in the file as they were. Your changes are saved. "
                 "Please check that your keyring is unlocked.");
    }
    QCOMPARE(storedTasks()->at(0)->targetInfo().getPassword(), clearText);
}

void MainWindowTest::quitStoresTheGeometry()
{
    {
        WindowDriver user;
        user.window.resize(780, 560);
        user.window.close(); // There is no tray to close to.
        QCOMPARE(user.finished.count(), 1);
    }
    const WindowDriver user;
    QCOMPARE(user.window.height(), 560);
}

void MainWindowTest::storeTaskFor(const QString &page)
{
    auto task = page == "tabTaskRunning" ? stuckTask() : newTask();
    task->setDisplayActions(page == "tabPrompt");
    storeTask(std::move(task));
    if (page.startsWith("tabSelect")) {
        TaskKeeper tasks;
        tasks.runs().start(*tasks.list().at(0));
        AWAIT(!tasks.isAnyBusy());
    }
    m_source->write("c.txt", "three");
}

void MainWindowTest::reach(WindowDriver &user, const QString &page) const
{
    if (page == "tabEdit")
        user.click("commandLinkButtonEdit");
    else
        user.click(page.startsWith("tabSelect") ? "commandLinkButtonRestore" : start);
    if (page == "tabSelectTarget") {
        AWAIT(user.isOn("tabSelectHistory"));
        user.click("commandLinkButtonApplySelectHistory");
    }
    AWAIT(user.isOn(page));
}

void MainWindowTest::quitWhileBusy_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<TaskInfo::State>("finalState");
    for (const char *page : {"tabTaskRunning", "tabPrompt", "tabSelectHistory", "tabSelectTarget"})
        QTest::newRow(page) << page << TaskInfo::ErrorState;
    QTest::newRow("tabEdit") << "tabEdit" << TaskInfo::NotRunState;
}

void MainWindowTest::longNameDoesNotWidenTheWindow()
{
    QFETCH(QString, page);
    storeTaskFor(page);
    const int plainWidth = WindowDriver().window.width();
    const auto list = storedTasks();
    list->at(0)->setName("Photos of " + QString("the_summer_").repeated(10));
    QVERIFY(list->save());

    WindowDriver user;
    QCoreApplication::processEvents();
    screenshot(user.window, "main-long-tabTaskInfo");
    showsTheStartOf(user.page(), list->at(0)->name());
    reach(user, page);
    QCoreApplication::processEvents();
    screenshot(user.window, "main-long-" + page);
    QCOMPARE(user.window.width(), plainWidth);
    showsTheStartOf(user.page(), list->at(0)->name());
}

void MainWindowTest::quitWhileBusy()
{
    QFETCH(QString, page);
    storeTaskFor(page);
    const Tree before[] = {m_source->tree(), m_target->tree()};
    WindowDriver user;
    reach(user, page);
    screenshot(user.window, "main-" + page);

    user.answerWith(QMessageBox::No);
    user.pickInTray("&Quit");
    QCOMPARE(user.takeMessages(), closeQuestion);
    QVERIFY(user.isOn(page));
    QVERIFY(user.window.isVisible() && user.finished.isEmpty());

    user.answerWith(QMessageBox::Yes);
    user.pickInTray("&Quit");
    QCOMPARE(user.takeMessages(), closeQuestion);
    AWAIT(!user.finished.isEmpty());
    QVERIFY(user.task().isIdle());
    QTEST(storedTasks()->at(0)->state(), "finalState");
    QCOMPARE(m_source->tree(), before[0]);
    QCOMPARE(m_target->tree(), before[1]);
}

void MainWindowTest::windowEndsWithoutAClose()
{
    QFETCH(QString, page);
    storeTaskFor(page);
    const QDateTime earlierRun = storedTasks()->at(0)->lastRun();
    {
        WindowDriver user;
        reach(user, page);
    }
    QTEST(storedTasks()->at(0)->state(), "finalState");
    QCOMPARE(storedTasks()->at(0)->lastRun() == earlierRun, page == "tabEdit");
}

int main(int argc, char **argv)
{
    return runTest<MainWindowTest>(argc, argv);
}

#include "MainWindowTest.moc"
