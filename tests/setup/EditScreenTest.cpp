#include "setup/EditScreen.h"
#include "tests/setup/Chooser.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

const QStringList backupTabs = {"Overview", "Versioning", "Schedule", "Filters", "Advanced"};
const QStringList syncTabs = {"Overview", "Versioning", "Fast Scan", "Conflict",
                              "Schedule", "Filters",    "Advanced"};

QByteArray record(const TaskInfo &task)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << task;
    return bytes;
}

TaskInfo syncTask()
{
    Schedule schedule;
    schedule.setType(Schedule::Weekly);
    schedule.setWeeklyDays({Qt::Tuesday});
    return {"<i>Notes</i>",
            localFolder("/missing/<b>notes"),
            localFolder("/missing/copy"),
            TaskInfo::SyncTask,
            true,
            true,
            3,
            4,
            45,
            14,
            TaskInfo::FastScanSource,
            schedule,
            TaskInfo::ConflictNewest};
}

TaskInfo backupTask()
{
    Schedule schedule;
    schedule.setType(Schedule::Realtime);
    return {"Photos",
            localFolder("/missing/photos"),
            localFolder("/missing/backup"),
            TaskInfo::BackupTask,
            false,
            true,
            0,
            0,
            0,
            0,
            TaskInfo::FastScanTarget,
            schedule,
            TaskInfo::ConflictSource};
}

/// The screen, showing the edit copy of a task.
struct Edit
{
    explicit Edit(const TaskInfo &original)
        : task(original)
        , copy(original)
    {
        screen.setTask(&task, &copy);
        screen.show();
    }

    QStringList tabs() const
    {
        const auto &tabWidget = child<QTabWidget>(screen, "tabWidgetEdit");
        QStringList texts;
        for (int index = 0; index < tabWidget.count(); ++index)
            texts.append(tabWidget.tabText(index));
        return texts;
    }

    const EditScreen &tab(const QString &text)
    {
        child<QTabWidget>(screen, "tabWidgetEdit").setCurrentIndex(int(tabs().indexOf(text)));
        return screen;
    }

    const TaskInfo task;
    TaskInfo copy;
    EditScreen screen;
};

} // namespace

class EditScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QCOMPARE(m_user.takeMessages(), ""); }
    void showsTheCopy();
    void loadingChangesNothing();
    void eachEditChangesItsOwnField();
    void limitsAreShownExactly_data();
    void limitsAreShownExactly();
    void switchingTheType();
    void changingTheLocations();
    void folderOfAnotherTaskIsChosenOnlyAfterAWarning();
    void realtimeNeedsALocalSource();
    void filters();
    void letsGoOfTheCopyWhenTheEditEnds();
    void answerForACopyThatHasGoneIsDropped();

private:
    void addFilter(Edit &edit, const QString &extension);
    /// Chooses the folder for the side, "Master" or "Target", in the dialog of its Change button.
    void changeLocation(Edit &edit, const QString &side, const QString &path);

    DialogUser m_user;
};

void EditScreenTest::addFilter(Edit &edit, const QString &extension)
{
    m_user.onNextDialog([extension](QDialog &dialog) {
        type(dialog, "lineEditFilter", extension);
        click(dialog, "pushButtonOK");
    });
    click(edit.tab("Filters"), "commandLinkButtonAddFilter");
}

void EditScreenTest::changeLocation(Edit &edit, const QString &side, const QString &path)
{
    m_user.onNextDialog([path](QDialog &dialog) {
        QVERIFY(chooseFolder(dialog, path));
        click(dialog, "commandLinkButtonApply");
    });
    click(edit.screen, "pushButtonChange" + side);
}

void EditScreenTest::showsTheCopy()
{
    Edit edit(syncTask());
    edit.copy.setName("Renamed");
    edit.copy.setFilters({"/b", "*.a"});
    edit.copy.setPriority(QThread::LowPriority);
    edit.tab("Advanced");
    edit.screen.setTask(&edit.task, &edit.copy);
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&edit.screen, &languageChange);

    QVERIFY(child(edit.screen, "tabEditMain").isVisible());
    const std::pair<const char *, QString> texts[] = {
        {"labelTaskNameEdit", "<i>Notes</i>"},
        {"lineEditName", "Renamed"},
        {"labelMasterInfo", edit.task.sourceDescription()},
        {"labelTargetInfo", edit.task.targetDescription()},
        {"spinBoxMaxVersionsMaster", "3"},
        {"spinBoxMaxVersionsTarget", "4"},
        {"spinBoxTimePresision", "15"},
        {"comboBoxPriority", "Low"},
    };
    for (const auto &[name, text] : texts)
        QCOMPARE(textOf(edit.screen, name), text);
    for (const char *name : {"labelTaskNameEdit", "labelMasterInfo", "labelTargetInfo"})
        QCOMPARE(child<QLabel>(edit.screen, name).textFormat(), Qt::PlainText);
    for (const char *name : {"radioButtonSync", "radioButtonFastScanMaster", "radioButtonNewest",
                             "checkBoxVersioningMaster", "checkBoxWeeklyTuesday"})
        QVERIFY2(isChecked(edit.screen, name), name);
    QCOMPARE(rowsOf(edit.screen, "listViewFilter"), QStringList({"/b", "*.a"}));

    QCOMPARE(edit.tabs(), syncTabs);
    for (const QString &tab : syncTabs) {
        edit.tab(tab);
        screenshot(edit.screen, "edit-" + tab);
    }
}

void EditScreenTest::loadingChangesNothing()
{
    TaskInfo unusual = backupTask();
    unusual.setSourceVersioning(true);
    unusual.setConflictMode(TaskInfo::ConflictMode(9));
    unusual.setPriority(QThread::HighestPriority);
    unusual.setTargetMaxAgeDays(101);
    unusual.setTimePrecision(-1);
    TaskInfo tasks[] = {backupTask(), syncTask(), unusual, syncTask(), backupTask()};
    QList<QByteArray> before;
    for (const TaskInfo &task : tasks)
        before.append(record(task));

    EditScreen screen;
    screen.show();
    for (TaskInfo &task : tasks) {
        const QSignalSpy changes(&task, &TaskInfo::itemChanged);
        screen.setTask(&task, &task);
        QCOMPARE(changes.size(), 0);
    }
    for (const TaskInfo &task : tasks)
        QCOMPARE(record(task), before.takeFirst());
}

void EditScreenTest::eachEditChangesItsOwnField()
{
    Edit edit(syncTask());
    TaskInfo expected(edit.task);
    const auto matches = [&] { return record(edit.copy) == record(expected); };

    type(edit.screen, "lineEditName", "New name");
    expected.setName("New name");
    QVERIFY(matches());

    type(edit.tab("Versioning"), "spinBoxMaxVersionsMaster", "12");
    expected.setSourceMaxVersions(12);
    QVERIFY(matches());
    pick(edit.screen, "comboBoxAgeVersionsMaster", "Months");
    expected.setSourceMaxAgeDays(45 * 30);
    QVERIFY(matches());
    type(edit.screen, "spinBoxAgeVersionsTarget", "5");
    expected.setTargetMaxAgeDays(35);
    QVERIFY(matches());
    click(edit.screen, "checkBoxMaxVersionsTarget");
    expected.setTargetMaxVersions(0);
    QVERIFY(matches());
    click(edit.screen, "checkBoxAgeVersionsMaster");
    expected.setSourceMaxAgeDays(0);
    QVERIFY(matches());
    click(edit.screen, "checkBoxVersioningTarget");
    expected.setTargetVersioning(false);
    QVERIFY(matches());
    QVERIFY(!child(edit.screen, "widgetVersioningTarget").isEnabled());

    click(edit.tab("Fast Scan"), "radioButtonFastScanNone");
    expected.setFastScan(TaskInfo::FastScanNone);
    QVERIFY(matches());
    click(edit.tab("Conflict"), "radioButtonPrompt");
    expected.setConflictMode(TaskInfo::ConflictPrompt);
    QVERIFY(matches());
    click(edit.tab("Schedule"), "radioButtonMonthly");
    expected.schedule().setType(Schedule::Monthly);
    QVERIFY(matches());

    click(edit.tab("Advanced"), "checkBoxDisplayActions");
    expected.setDisplayActions(true);
    QVERIFY(matches());
    type(edit.screen, "spinBoxTimePresision", "3600");
    expected.setTimePrecision(3600);
    QVERIFY(matches());
    for (const auto &[text, priority] :
         {std::pair{"Idle", 0}, {"Low", 2}, {"High", 4}, {"Normal", 3}}) {
        pick(edit.screen, "comboBoxPriority", text);
        expected.setPriority(QThread::Priority(priority));
        QVERIFY2(matches(), text);
    }
}

void EditScreenTest::limitsAreShownExactly_data()
{
    QTest::addColumn<int>("days");
    const std::pair<const char *, int> rows[] = {
        {"6 Days", 6},      {"1 Weeks", 7},    {"10 Days", 10},   {"1 Months", 30},
        {"45 Days", 45},    {"7 Months", 210}, {"52 Weeks", 364}, {"1 Years", 365},
        {"13 Months", 390}, {"101 Days", 101},
    };
    for (const auto &[shown, days] : rows)
        QTest::newRow(shown) << days;
}

void EditScreenTest::limitsAreShownExactly()
{
    QFETCH(int, days);
    TaskInfo task = syncTask();
    task.setTargetMaxAgeDays(days);
    task.setTargetMaxVersions(days);
    Edit edit(task);
    QCOMPARE(textOf(edit.screen, "spinBoxAgeVersionsTarget") + ' '
                 + textOf(edit.screen, "comboBoxAgeVersionsTarget"),
             QTest::currentDataTag());

    click(edit.tab("Versioning"), "checkBoxMaxVersionsMaster");
    QCOMPARE(edit.copy.targetMaxAgeDays(), days);
    QCOMPARE(edit.copy.targetMaxVersions(), days);
}

void EditScreenTest::switchingTheType()
{
    Edit edit(syncTask());
    click(edit.screen, "radioButtonBackup");
    TaskInfo expected(edit.task);
    expected.setType(TaskInfo::BackupTask);
    expected.setSourceVersioning(false);
    expected.setFastScan(TaskInfo::FastScanTarget);
    expected.setConflictMode(TaskInfo::ConflictSource);
    QCOMPARE(record(edit.copy), record(expected));
    QCOMPARE(edit.tabs(), backupTabs);
    QVERIFY(!child(edit.tab("Versioning"), "checkBoxVersioningMaster").isVisible());
    QCOMPARE(textOf(edit.screen, "checkBoxVersioningTarget"), "Keep file history.");

    click(edit.tab("Schedule"), "radioButtonRealtime");
    click(edit.tab("Overview"), "radioButtonSync");
    expected.setType(TaskInfo::SyncTask);
    expected.schedule().setType(Schedule::Manual);
    QCOMPARE(record(edit.copy), record(expected));
    QCOMPARE(edit.tabs(), syncTabs);
    QVERIFY(child(edit.tab("Conflict"), "radioButtonMaster").isVisible());
    QVERIFY(isChecked(edit.screen, "radioButtonMaster"));
}

void EditScreenTest::changingTheLocations()
{
    const Folder folder({{"a/", ""}, {"b/", ""}});
    Edit edit(backupTask());
    const auto change = [&](const QString &side, const QString &path) {
        changeLocation(edit, side, folder.path(path));
    };

    change("Master", "a");
    change("Target", "a");
    QVERIFY(m_user.takeMessages().contains("conflicts with the Source folder"));
    QCOMPARE(edit.copy.targetInfo(), edit.task.targetInfo());
    change("Target", "b");
    change("Master", "b");
    QVERIFY(m_user.takeMessages().contains("conflicts with the Target folder"));

    QCOMPARE(edit.copy.sourceInfo(), localFolder(folder.path("a")));
    QCOMPARE(edit.copy.targetInfo(), localFolder(folder.path("b")));
    QCOMPARE(textOf(edit.screen, "labelMasterInfo"), edit.copy.sourceDescription());
    QCOMPARE(textOf(edit.screen, "labelTargetInfo"), edit.copy.targetDescription());
    QVERIFY(edit.copy.isRealtime());
}

// The warning names the other task and says what a run would do, and the user still decides.
void EditScreenTest::folderOfAnotherTaskIsChosenOnlyAfterAWarning()
{
    const Folder folder({{"theirs/", ""}, {"theirs/inside/", ""}, {"mine/", ""}});
    TaskInfo other = backupTask();
    other.setName("Big files");
    other.setSourceInfo(localFolder(folder.path("mine")));
    other.setTargetInfo(localFolder(folder.path("theirs")));
    Edit edit(backupTask());
    edit.screen.setOtherTasks({&other});
    const auto change = [&](const QString &side, const QString &path) {
        changeLocation(edit, side, folder.path(path));
    };

    // Two Backups may read one Source.
    change("Master", "mine");
    QCOMPARE(edit.copy.sourceInfo(), localFolder(folder.path("mine")));

    m_user.answerWith(QMessageBox::No);
    change("Target", "theirs/inside");
    QCOMPARE(m_user.takeMessages(),
             "Folder of Another Task: This folder lies inside the Target of the task \"Big "
             "files\". Each run of this task would make it like this task's Source, and remove or "
             "replace whatever else is there.\n\nUse this folder all the same?");
    QCOMPARE(edit.copy.targetInfo(), edit.task.targetInfo());

    m_user.answerWith(QMessageBox::Yes);
    change("Target", "theirs");
    QVERIFY(m_user.takeMessages().contains("This folder is the Target of the task \"Big files\"."));
    QCOMPARE(edit.copy.targetInfo(), localFolder(folder.path("theirs")));
}

void EditScreenTest::realtimeNeedsALocalSource()
{
    TaskInfo task = backupTask();
    task.setSourceInfo({ConnectionInfo::FtpConnection, "server", "/", 21, "me", ""});
    Edit edit(task);
    QCOMPARE(edit.copy.schedule().type(), Schedule::Manual);
    QVERIFY(!child(edit.screen, "radioButtonRealtime").isEnabled());

    m_user.onNextDialog([](QDialog &dialog) {
        QVERIFY(chooseFolder(dialog, QDir::homePath()));
        click(dialog, "commandLinkButtonApply");
    });
    click(edit.screen, "pushButtonChangeMaster");
    QVERIFY(child(edit.screen, "radioButtonRealtime").isEnabled());
}

void EditScreenTest::filters()
{
    Edit edit(backupTask());
    for (const char *extension : {"tmp", "log", "tmp", "Z", "o"})
        addFilter(edit, extension);
    click(edit.screen, "commandLinkButtonAddFilter"); // Cancelled.
    QCOMPARE(edit.copy.filters(), QStringList({"*.Z", "*.log", "*.o", "*.tmp", "*.tmp"}));

    click(edit.screen, "commandLinkButtonRemoveFilter");
    QCOMPARE(m_user.takeMessages(), "Select filter: Please select a filter to remove.");

    const QString question = "Confirm Removal: Are you sure you wish to permanently remove ";
    m_user.answerWith(QMessageBox::No);
    clickRow(edit.screen, "listViewFilter", 0);
    click(edit.screen, "commandLinkButtonRemoveFilter");
    QCOMPARE(m_user.takeMessages(), question + "this filter?");
    QCOMPARE(edit.copy.filters().size(), 5);

    m_user.answerWith(QMessageBox::Yes);
    clickRow(edit.screen, "listViewFilter", 3, Qt::ControlModifier);
    click(edit.screen, "commandLinkButtonRemoveFilter");
    QCOMPARE(m_user.takeMessages(), question + "these filters?");
    QCOMPARE(edit.copy.filters(), QStringList({"*.log", "*.o"}));
    QCOMPARE(rowsOf(edit.screen, "listViewFilter"), edit.copy.filters());
}

void EditScreenTest::letsGoOfTheCopyWhenTheEditEnds()
{
    for (const bool apply : {true, false}) {
        Edit edit(syncTask());
        const QSignalSpy done(&edit.screen, &EditScreen::editDone);
        const QSignalSpy cancelled(&edit.screen, &EditScreen::editCancelled);
        type(edit.screen, "lineEditName", "Typed");
        click(edit.screen, apply ? "commandLinkButtonApplyEdit" : "commandLinkButtonCancelEdit");
        QCOMPARE(done.size(), apply ? 1 : 0);
        QCOMPARE(cancelled.size(), apply ? 0 : 1);

        type(edit.screen, "lineEditName", "Too late");
        click(edit.tab("Schedule"), "radioButtonDaily");
        QCOMPARE(edit.copy.name(), "Typed");
        QCOMPARE(edit.copy.schedule(), edit.task.schedule());
    }
}

void EditScreenTest::answerForACopyThatHasGoneIsDropped()
{
    Edit edit(syncTask());
    auto copy = std::make_unique<TaskInfo>(edit.task);
    edit.screen.setTask(&edit.task, copy.get());
    m_user.onNextDialog([&copy](QDialog &dialog) {
        copy.reset();
        type(dialog, "lineEditFilter", "log");
        click(dialog, "pushButtonOK");
    });
    click(edit.tab("Filters"), "commandLinkButtonAddFilter");
    QCOMPARE(rowsOf(edit.screen, "listViewFilter"), QStringList());
}

int main(int argc, char **argv)
{
    return runTest<EditScreenTest>(argc, argv);
}

#include "EditScreenTest.moc"
