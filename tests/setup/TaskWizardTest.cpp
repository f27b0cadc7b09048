#include "setup/TaskWizard.h"
#include "setup/ConnectionWidget.h"
#include "tests/setup/Chooser.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QStandardPaths>

namespace {

const QString selectFolder = "Select Folder: Please select a folder location before continuing.";
const QString invalidTarget =
    "Invalid Target: The Target folder you selected conflicts with the Source folder.  You must "
    "change either the Source or Target location so they are not the same or contain each other.";

const QStandardPaths::StandardLocation commonLocations[] = {
    QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
    QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation,
    QStandardPaths::MoviesLocation};

/// A wizard on the screen, at its page for the name and the type.
class Wizard : public TaskWizard
{
public:
    Wizard()
    {
        show();
        press(NextButton);
    }

    QString pageName() const { return currentPage()->objectName().remove("wizardPage"); }

    /// Returns the name of the page that is shown afterwards.
    QString press(WizardButton which)
    {
        screenshot(*this, "wizard-" + pageName());
        QTest::mouseClick(button(which), Qt::LeftButton);
        return currentPage() ? pageName() : QString();
    }

    QString next() { return press(NextButton); }

    QString nextWithFolder(const QString &path)
    {
        return chooseFolder(*currentPage(), path) ? next() : "no folder " + path;
    }

    /// Goes to the Target page, with one of the common folders as the Source.
    void startWith(const QString &taskType, const QString &commonFolder)
    {
        type(*this, "lineEditTaskName", "Task");
        click(*this, "radioButton" + taskType);
        next();
        click(*this, "radioButton" + commonFolder);
        next();
    }

    void backTo(const QString &page)
    {
        for (qsizetype steps = visitedIds().size(); steps > 0 && pageName() != page; --steps)
            press(BackButton);
    }

    /// Takes the remaining pages as they are.
    std::unique_ptr<TaskInfo> finish()
    {
        for (qsizetype steps = pageIds().size(); steps > 0 && nextId() >= 0; --steps)
            next();
        press(FinishButton);
        return result() == Accepted ? createTask() : nullptr;
    }

    /// Ticks a side's versioning and waits until its limits have unfolded.
    [[nodiscard]] bool keepHistory(const QString &side)
    {
        click(*this, "checkBoxVersioning" + side);
        const QWidget &frame = child(*this, "widgetVersioning" + side);
        return QTest::qWaitFor([&frame] { return frame.maximumHeight() == 99; }, 30'000);
    }
};

} // namespace

class TaskWizardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { QCOMPARE(m_user.takeMessages(), ""); }
    void makesABackupTask();
    void makesASyncTask();
    void syncOptions_data();
    void syncOptions();
    void commonFolders_data();
    void commonFolders();
    void refusals();
    void commonFolderThatIsALinkStillOverlaps();
    void missingCommonFolderIsNotOffered();
    void followsAChangeOfType();
    void keepsItsFoldersWhenTheyDisappear();
    void newFolderIsTheTarget();
    void warnsOfTheFoldersOfOtherTasks();

private:
    DialogUser m_user;
    const Folder m_folder{{{"source/inside/", ""}, {"source2/", ""}}};
};

void TaskWizardTest::initTestCase()
{
    for (const auto location : commonLocations)
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(location)));
}

void TaskWizardTest::makesABackupTask()
{
    Wizard wizard;
    type(wizard, "lineEditTaskName", " My <b>files ");
    QCOMPARE(wizard.next(), "MasterCommon");
    QCOMPARE(wizard.next(), "MasterCustom");
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source")), "Target");
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source2")), "Versioning");
    QVERIFY(!child(wizard, "checkBoxVersioningMaster").isVisible());
    QCOMPARE(textOf(wizard, "checkBoxVersioningTarget"), "Keep file history.");
    QVERIFY(wizard.keepHistory("Target"));
    click(wizard, "checkBoxAgeVersionsTarget");
    type(wizard, "spinBoxAgeVersionsTarget", "2");
    pick(wizard, "comboBoxAgeVersionsTarget", "Weeks");
    QCOMPARE(wizard.next(), "Schedule");
    click(wizard, "radioButtonRealtime");

    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->name(), " My <b>files ");
    QCOMPARE(task->type(), TaskInfo::BackupTask);
    QCOMPARE(task->sourceInfo(), localFolder(m_folder.path("source")));
    QCOMPARE(task->targetInfo(), localFolder(m_folder.path("source2")));
    QVERIFY(!task->hasSourceVersioning() && task->hasTargetVersioning());
    QCOMPARE(task->targetMaxVersions(), 10);
    QCOMPARE(task->targetMaxAgeDays(), 14);
    QVERIFY(task->isFastScanTarget());
    QCOMPARE(task->conflictMode(), TaskInfo::ConflictSource);
    QVERIFY(task->isRealtime());
}

void TaskWizardTest::makesASyncTask()
{
    Wizard wizard;
    wizard.startWith("Sync", "Documents");
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source")), "Versioning");
    QVERIFY(wizard.keepHistory("Master"));
    type(wizard, "spinBoxMaxVersionsMaster", "3");
    click(wizard, "checkBoxAgeVersionsMaster");
    type(wizard, "spinBoxAgeVersionsMaster", "99");
    pick(wizard, "comboBoxAgeVersionsMaster", "Years");
    QCOMPARE(wizard.next(), "FastScan");
    QCOMPARE(wizard.next(), "Conflict");
    QCOMPARE(wizard.next(), "Schedule");
    QVERIFY(!child(wizard, "radioButtonRealtime").isEnabled());
    click(wizard, "radioButtonWeekly");
    click(wizard, "checkBoxWeeklyFriday");

    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->type(), TaskInfo::SyncTask);
    QVERIFY(task->hasSourceVersioning() && !task->hasTargetVersioning());
    QCOMPARE(task->sourceMaxVersions(), 3);
    QCOMPARE(task->sourceMaxAgeDays(), 99 * 365);
    QCOMPARE(task->targetMaxVersions(), 0);
    QVERIFY(!task->isFastScanSource() && !task->isFastScanTarget());
    QCOMPARE(task->conflictMode(), TaskInfo::ConflictSkip);
    QCOMPARE(task->schedule().type(), Schedule::Weekly);
    QCOMPARE(task->schedule().weeklyDays(), {Qt::Friday});
}

void TaskWizardTest::syncOptions_data()
{
    QTest::addColumn<QString>("fastScan");
    QTest::addColumn<TaskInfo::ConflictMode>("conflictMode");
    QTest::newRow("Newest") << "Master" << TaskInfo::ConflictNewest;
    QTest::newRow("NewestMod") << "Target" << TaskInfo::ConflictNewestModified;
    QTest::newRow("Prompt") << "None" << TaskInfo::ConflictPrompt;
    QTest::newRow("Master") << "None" << TaskInfo::ConflictSource;
    QTest::newRow("Target") << "None" << TaskInfo::ConflictTarget;
}

void TaskWizardTest::syncOptions()
{
    QFETCH(QString, fastScan);
    Wizard wizard;
    wizard.startWith("Sync", "Music");
    QCOMPARE(wizard.nextWithFolder(m_folder.path()), "Versioning");
    wizard.next();
    click(wizard, "radioButtonFastScan" + fastScan);
    wizard.next();
    click(wizard, QString("radioButton") + QTest::currentDataTag());

    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->isFastScanSource(), fastScan == "Master");
    QCOMPARE(task->isFastScanTarget(), fastScan == "Target");
    QTEST(task->conflictMode(), "conflictMode");
}

void TaskWizardTest::commonFolders_data()
{
    QTest::addColumn<QString>("folder");
    for (const char *name : {"Desktop", "Documents", "Music", "Pictures"})
        QTest::newRow(name) << name;
    QTest::newRow("Video") << "Videos";
}

void TaskWizardTest::commonFolders()
{
    QFETCH(QString, folder);
    Wizard wizard;
    wizard.startWith("Backup", QTest::currentDataTag());
    QCOMPARE(wizard.press(QWizard::BackButton), "MasterCommon");
    QCOMPARE(wizard.next(), "Target");
    QCOMPARE(wizard.nextWithFolder(QDir::homePath()), "Target");
    QCOMPARE(m_user.takeMessages(), invalidTarget);
    QCOMPARE(wizard.nextWithFolder(m_folder.path()), "Versioning");

    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->sourceInfo(), localFolder(QDir::home().filePath(folder)));
}

void TaskWizardTest::refusals()
{
    Wizard wizard;
    QCOMPARE(wizard.next(), "Type");
    QCOMPARE(m_user.takeMessages(),
             "Enter Task Name: Please enter the task's name before continuing.");
    QCOMPARE(wizard.focusWidget(), &child(wizard, "lineEditTaskName"));

    wizard.startWith("Backup", "Custom");
    QCOMPARE(wizard.next(), "MasterCustom");
    QCOMPARE(m_user.takeMessages(), selectFolder);
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source")), "Target");
    QCOMPARE(wizard.next(), "Target");
    QCOMPARE(m_user.takeMessages(), selectFolder);
    for (const char *path : {"", "source", "source/inside"}) {
        QCOMPARE(wizard.nextWithFolder(m_folder.path(path)), "Target");
        QCOMPARE(m_user.takeMessages(), invalidTarget);
    }
}

void TaskWizardTest::commonFolderThatIsALinkStillOverlaps()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(QDir(pictures).removeRecursively() && QFile::link(m_folder.path("source"), pictures));
    const auto removeLink = qScopeGuard([&pictures] {
        QFile::remove(pictures);
        QDir().mkpath(pictures);
    });
    Wizard wizard;
    wizard.startWith("Backup", "Pictures");
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source/inside")), "Target");
    QCOMPARE(m_user.takeMessages(), invalidTarget);
}

// The user's folder settings turn a folder off by naming the home folder for it.
void TaskWizardTest::missingCommonFolderIsNotOffered()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString settings =
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("user-dirs.dirs");
    QVERIFY(QDir(documents).removeRecursively());
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("XDG_MUSIC_DIR=\"$HOME/\"\n") > 0);
    file.close();
    const auto restore = qScopeGuard([&] {
        QFile::remove(settings);
        QDir().mkpath(documents);
    });

    Wizard wizard;
    type(wizard, "lineEditTaskName", "Task");
    QCOMPARE(wizard.next(), "MasterCommon");
    for (const char *name : {"Documents", "Music"}) {
        const QWidget &choice = child(wizard, QString("radioButton") + name);
        QVERIFY(!choice.isEnabled());
        QCOMPARE(choice.toolTip(), QString("There is no %1 folder.").arg(name));
    }
    QVERIFY(child(wizard, "radioButtonPictures").isEnabled());
    QVERIFY(isChecked(wizard, "radioButtonCustom"));
    screenshot(wizard, "wizard-missing-folders");

    QVERIFY(QDir().mkpath(documents));
    wizard.press(QWizard::BackButton);
    QCOMPARE(wizard.next(), "MasterCommon");
    QVERIFY(child(wizard, "radioButtonDocuments").isEnabled());
    click(wizard, "radioButtonDocuments");
    QCOMPARE(wizard.next(), "Target");
    QCOMPARE(wizard.nextWithFolder(m_folder.path()), "Versioning");
    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->sourceInfo(), localFolder(documents));
}

void TaskWizardTest::followsAChangeOfType()
{
    Wizard wizard;
    wizard.startWith("Sync", "Music");
    QCOMPARE(wizard.nextWithFolder(m_folder.path()), "Versioning");
    click(wizard, "checkBoxVersioningMaster");

    wizard.backTo("Type");
    wizard.startWith("Backup", "Music");
    wizard.next();
    QCOMPARE(wizard.next(), "Schedule");
    click(wizard, "radioButtonRealtime");
    QVERIFY(!wizard.createTask()->hasSourceVersioning());

    wizard.backTo("Type");
    wizard.startWith("Sync", "Music");
    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->schedule().type(), Schedule::Manual);
    QCOMPARE(task->conflictMode(), TaskInfo::ConflictSource);
}

void TaskWizardTest::keepsItsFoldersWhenTheyDisappear()
{
    const Folder folder({{"source/", ""}, {"target/", ""}, {"valuables/", ""}});
    Wizard wizard;
    wizard.startWith("Backup", "Custom");
    QCOMPARE(wizard.nextWithFolder(folder.path("source")), "Target");
    QCOMPARE(wizard.nextWithFolder(folder.path("target")), "Versioning");

    folder.remove("source");
    folder.remove("target");
    for (const auto *chooser : wizard.findChildren<ConnectionWidget *>())
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(chooser->connectionInfo().getHost()), 60'000);

    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->sourceInfo(), localFolder(folder.path("source")));
    QCOMPARE(task->targetInfo(), localFolder(folder.path("target")));
}

void TaskWizardTest::newFolderIsTheTarget()
{
    const Folder folder({{"precious.txt", "only copy"}, {"Holiday/", ""}});
    Wizard wizard;
    wizard.startWith("Backup", "Documents");
    QVERIFY(chooseFolder(*wizard.currentPage(), folder.path()));
    makeFolder(m_user, *wizard.currentPage(), "MyBackup");
    QCOMPARE(wizard.next(), "Versioning");

    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->targetInfo(), localFolder(folder.path("MyBackup")));
}

void TaskWizardTest::warnsOfTheFoldersOfOtherTasks()
{
    const TaskInfo other("Big files", localFolder(m_folder.path("source")),
                         localFolder(m_folder.path("source2")), TaskInfo::SyncTask, false, false, 0,
                         0, 0, 0, TaskInfo::FastScanNone, Schedule(), TaskInfo::ConflictSource);
    Wizard wizard;
    wizard.setOtherTasks({&other});
    type(wizard, "lineEditTaskName", "Task");
    wizard.next();
    wizard.next();
    m_user.answerWith(QMessageBox::No);
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source/inside")), "MasterCustom");
    QCOMPARE(m_user.takeMessages(),
             "Folder of Another Task: This folder lies inside the Source of the task \"Big "
             "files\". The runs of \"Big files\" change the files there, and this task's runs "
             "would copy those changes.\n\nUse this folder all the same?");

    m_user.answerWith(QMessageBox::Yes);
    QCOMPARE(wizard.next(), "Target");
    QVERIFY(m_user.takeMessages().contains("lies inside the Source of the task"));
    QCOMPARE(wizard.nextWithFolder(m_folder.path("source2")), "Versioning");
    QVERIFY(m_user.takeMessages().contains("This folder is the Target of the task \"Big files\". "
                                           "Each run of this task would make it like this task's "
                                           "Source"));
    const auto task = wizard.finish();
    QVERIFY(task);
    QCOMPARE(task->targetInfo(), localFolder(m_folder.path("source2")));
}

int main(int argc, char **argv)
{
    return runTest<TaskWizardTest>(argc, argv);
}

#include "TaskWizardTest.moc"
