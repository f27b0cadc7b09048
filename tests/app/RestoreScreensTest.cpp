#include "app/RunTexts.h"
#include "models/HistoryItem.h"
#include "tests/app/RunScreens.h"
#include "tests/setup/Chooser.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTreeView>

namespace {

const Tree firstTree{{"docs/letter.txt", "one"}, {"docs/old.txt", "1"}, {"photo.png", "1"}};

/// A backup of the first tree, then one of a changed tree, and a restore that has begun.
[[nodiscard]] bool restoreAfterTwoRuns(RunScreens &screens)
{
    if (!screens.run())
        return false;
    screens.source.write({{"docs/letter.txt", "second"}, {"new.pdf", "2"}});
    screens.source.remove("docs/old.txt");
    return screens.run() && screens.restore();
}

[[nodiscard]] bool continueToDestination(const RunScreens &screens)
{
    click(screens, "commandLinkButtonApplySelectHistory");
    return screens.awaitScreen(TaskProcessor::SelectDestinationStage);
}

/// What the screen calls each step of a history.
QStringList stepNames(const FileNode &history)
{
    QList<QDateTime> dates;
    for (int step = 0; step < history.snapshotCount(); ++step)
        dates << history.snapshot(step).date();
    return RunTexts::stepNames(dates);
}

/// The names of the steps, as the list of the slider offers them.
QStringList listedSteps(const QWidget &screen)
{
    QStringList names;
    DialogUser user;
    user.onNextDialog([&](QDialog &dialog) {
        const auto &list = child<QComboBox>(dialog, {});
        for (int row = 0; row < list.count(); ++row)
            names << list.itemText(row);
        screenshot(dialog, "timeframes");
    });
    click(screen, "pushButtonSelect");
    return names;
}

void applyFolder(QDialog &dialog, const Folder &folder)
{
    QVERIFY(chooseFolder(dialog, folder.path()));
    click(dialog, "commandLinkButtonApply");
}

} // namespace

class RestoreScreensTest : public QObject
{
    Q_OBJECT

private slots:
    void treeFollowsTheSideAndTheSlider();
    void stepsOfOneMomentAreToldApart();
    void sideWithoutHistoryCannotBeChosen_data();
    void sideWithoutHistoryCannotBeChosen();
    void olderStepGoesToTheChosenDestination();
    void customLocationWaitsForTheUsersChoice();
    void screenReleasesOnlyItsOwnWait();
    void runMayEndBehindTheLocationDialog();
};

void RestoreScreensTest::treeFollowsTheSideAndTheSlider()
{
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    QVERIFY(restoreAfterTwoRuns(screens));
    const auto &restore = static_cast<RestoreProcessor &>(*screens.processor);
    const auto shownDate = [&] { return textOf(screens, "labelHistoryDate"); };

    QVERIFY(isChecked(screens, "radioButtonRestoreTarget"));
    QCOMPARE(textOf(screens, "labelTaskNameSelectHistory"), "<b>Notes</b>");
    QCOMPARE(shownDate(), stepNames(*restore.targetHistory()).last());
    QCOMPARE(screens.column(), QStringList({"docs", "new.pdf", "photo.png"}));
    QCOMPARE(screens.column("docs/", HistoryItem::SizeColumn), QStringList({"6B"}));
    screens.tree().expandAll();
    screenshot(screens, "history");

    click(screens, "pushButtonPrev");
    QCOMPARE(screens.column("docs/"), QStringList({"letter.txt", "old.txt"}));
    click(screens, "pushButtonPrev");
    QCOMPARE(shownDate(), stepNames(*restore.targetHistory()).first());
    QCOMPARE(screens.column(), QStringList());

    click(screens, "radioButtonRestoreMaster");
    QVERIFY(restore.restoreFromSource());
    QCOMPARE(shownDate(), stepNames(*restore.sourceHistory()).last());
    click(screens, "pushButtonPrev");
    QCOMPARE(screens.column("docs/", HistoryItem::StateColumn), QStringList({"Edited"}));

    click(screens, "commandLinkButtonCancelSelectHistory");
    QVERIFY(!screens.tree().model());
    QCOMPARE(screens.awaitEnd(), TaskInfo::ErrorState);
    QCOMPARE(screens.task.lastError(), "Cancelled by user.");
}

// Both runs come at the same time of day, and each walks and leaves its state in one moment.
void RestoreScreensTest::stepsOfOneMomentAreToldApart()
{
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    const QDateTime morning({2024, 3, 4}, {10, 3, 35});
    QVERIFY(screens.runAt(morning));
    screens.source.write("new.pdf", "2");
    QVERIFY(screens.runAt(morning.addDays(1)));
    QVERIFY(screens.restore());

    // The second run's walk took the place of the state that the first one left.
    const QStringList names{"Mon Mar 4 10:03:35 2024", "Tue Mar 5 10:03:35.000 2024 (1)",
                            "Tue Mar 5 10:03:35.000 2024 (2)"};
    QStringList shown{textOf(screens, "labelHistoryDate")};
    screenshot(screens, "history-one-moment");
    while (child(screens, "pushButtonPrev").isEnabled()) {
        click(screens, "pushButtonPrev");
        shown.prepend(textOf(screens, "labelHistoryDate"));
    }
    QCOMPARE(shown, names);
    QCOMPARE(listedSteps(screens), names);
    click(screens, "commandLinkButtonCancelSelectHistory");
    QCOMPARE(screens.awaitEnd(), TaskInfo::ErrorState);
}

void RestoreScreensTest::sideWithoutHistoryCannotBeChosen_data()
{
    QTest::addColumn<bool>("sourceHasHistory");
    QTest::newRow("Source only") << true;
    QTest::newRow("Target only") << false;
}

void RestoreScreensTest::sideWithoutHistoryCannotBeChosen()
{
    QFETCH(bool, sourceHasHistory);
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    QVERIFY(screens.run());
    (sourceHasHistory ? screens.target : screens.source).remove("Pellimor_History.dat");
    QVERIFY(screens.restore());
    QCOMPARE(isChecked(screens, "radioButtonRestoreMaster"), sourceHasHistory);
    QCOMPARE(child(screens, "radioButtonRestoreMaster").isEnabled(), sourceHasHistory);
    QCOMPARE(child(screens, "radioButtonRestoreTarget").isEnabled(), !sourceHasHistory);
}

void RestoreScreensTest::olderStepGoesToTheChosenDestination()
{
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    QVERIFY(restoreAfterTwoRuns(screens));
    click(screens, "pushButtonPrev");
    QVERIFY(continueToDestination(screens));
    const auto described = [&] { return textOf(screens, "labelRestoreTargetInfo"); };

    QVERIFY(isChecked(screens, "radioButtonTargetMaster"));
    QCOMPARE(described(), screens.task.sourceDescription());
    screenshot(screens, "destination");
    click(screens, "radioButtonTargetTarget");
    QCOMPARE(described(), screens.task.targetDescription());
    click(screens, "radioButtonTargetMaster");

    DialogUser user;
    user.onNextDialog([](QDialog &dialog) { QCOMPARE(dialog.windowTitle(), "Target Connection"); });
    click(screens, "pushButtonChangeRestoreTarget");
    QVERIFY(isChecked(screens, "radioButtonTargetMaster"));
    QCOMPARE(described(), screens.task.sourceDescription());

    const Folder elsewhere;
    user.onNextDialog([&](QDialog &dialog) { applyFolder(dialog, elsewhere); });
    click(screens, "pushButtonChangeRestoreTarget");
    QVERIFY(isChecked(screens, "radioButtonTargetCustom"));
    QVERIFY(described().contains(elsewhere.path()));

    click(screens, "commandLinkButtonApplySelectTarget");
    QCOMPARE(screens.awaitEnd(), TaskInfo::SuccessState);
    QCOMPARE(elsewhere.tree(), firstTree);
    QCOMPARE(screens.source.read("docs/letter.txt"), "second");
}

void RestoreScreensTest::customLocationWaitsForTheUsersChoice()
{
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    QVERIFY(screens.run());
    QVERIFY(screens.restore());
    QVERIFY(continueToDestination(screens));
    const auto described = [&] { return textOf(screens, "labelRestoreTargetInfo"); };
    const auto &apply = child(screens, "commandLinkButtonApplySelectTarget");

    click(screens, "radioButtonTargetCustom");
    QVERIFY(isChecked(screens, "radioButtonTargetCustom"));
    QVERIFY(!described().contains(screens.source.path()));
    QCOMPARE(described(), "No location chosen yet. Press Change to choose one.");
    QVERIFY(!apply.isEnabled());
    screenshot(screens, "destination-custom");

    DialogUser user;
    click(screens, "pushButtonChangeRestoreTarget");
    QVERIFY(isChecked(screens, "radioButtonTargetCustom"));
    QVERIFY(!apply.isEnabled());

    const Folder elsewhere;
    user.onNextDialog([&](QDialog &dialog) { applyFolder(dialog, elsewhere); });
    click(screens, "pushButtonChangeRestoreTarget");
    click(screens, "radioButtonTargetCustom");
    QVERIFY(described().contains(elsewhere.path()));
    QVERIFY(apply.isEnabled());

    click(screens, "radioButtonTargetTarget");
    click(screens, "radioButtonTargetCustom");
    QVERIFY(!apply.isEnabled());
    click(screens, "radioButtonTargetMaster");
    QCOMPARE(described(), screens.task.sourceDescription());
    QVERIFY(apply.isEnabled());
    click(screens, "commandLinkButtonCancelSelectTarget");
    QCOMPARE(screens.awaitEnd(), TaskInfo::ErrorState);
    QCOMPARE(elsewhere.tree(), Tree());
}

void RestoreScreensTest::screenReleasesOnlyItsOwnWait()
{
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    QVERIFY(screens.run());
    QVERIFY(screens.restore());
    QVERIFY(continueToDestination(screens));

    screens.history.setTask(&screens.task,
                            static_cast<RestoreProcessor *>(screens.processor.get()));
    QVERIFY(!screens.history.findChild<QTreeView *>()->model());
    child<QAbstractButton>(screens, "commandLinkButtonApplySelectHistory").click();
    QCOMPARE(screens.processor->stage(), TaskProcessor::SelectDestinationStage);

    click(screens, "commandLinkButtonCancelSelectTarget");
    QCOMPARE(screens.awaitEnd(), TaskInfo::ErrorState);
    QCOMPARE(screens.task.lastError(), "Cancelled by user.");
}

void RestoreScreensTest::runMayEndBehindTheLocationDialog()
{
    RunScreens screens(TaskInfo::BackupTask, firstTree);
    QVERIFY(screens.run());
    QVERIFY(screens.restore());
    QVERIFY(continueToDestination(screens));

    const Folder elsewhere;
    DialogUser user;
    user.onNextDialog([&](QDialog &dialog) {
        screens.processor.reset();
        applyFolder(dialog, elsewhere);
    });
    click(screens, "pushButtonChangeRestoreTarget");
    QCOMPARE(screens.task.state(), TaskInfo::ErrorState);
    QVERIFY(isChecked(screens, "radioButtonTargetMaster"));
}

int main(int argc, char **argv)
{
    return runTest<RestoreScreensTest>(argc, argv);
}

#include "RestoreScreensTest.moc"
