#include "engine/Reserved.h"
#include "tests/engine/support/Pair.h"
#include "tests/engine/support/RandomChanges.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QProcess>

using enum Side;

namespace {

void wipe(const Folder &folder)
{
    folder.remove("");
    QDir().mkpath(folder.path());
}

bool writes(const Call &call)
{
    return QStringList{"openWrite", "renameFile", "removeFile", "makeDir", "removeDir"}.contains(
        call.name);
}

} // namespace

class RestoreTest : public QObject
{
    Q_OBJECT

private slots:
    void everyStepRestoresEverywhere_data();
    void everyStepRestoresEverywhere();
    void restoreOnlyReadsItsHistory();
    void destinationMayNotHoldTheHistory();
    void cancellingAnyWaitWritesNothing();
    void defaultsAreTheLatestBackupIntoTheSource();
    void versionMovedByAKilledRunIsFound();
    void changedLiveFileIsCopiedButReported();
    void driverRestoresAStep();
};

void RestoreTest::everyStepRestoresEverywhere_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 4; ++seed)
        QTest::addRow("seed %d", seed) << seed;
}

void RestoreTest::everyStepRestoresEverywhere()
{
    QFETCH(int, seed);
    QRandomGenerator random(seed);
    Pair pair(TaskInfo::BackupTask);
    pair.task.setTargetVersioning(true);
    pair.task.setFastScan(seed % 2 ? TaskInfo::FastScanTarget : TaskInfo::FastScanNone);

    // A step is the Target as a run found it; the last is what the latest run left behind.
    QList<Tree> steps{Tree()};
    for (int run = 0; run < 5; ++run) {
        changeAtRandom(pair.source, random);
        QVERIFY(pair.run());
        steps.append(pair.source.tree());
    }
    QCOMPARE(pair.history(Target).snapshotCount(), steps.size());

    const auto everyStepRestoresIntoANewFolder = [&] {
        for (int step = 0; step < steps.size(); ++step) {
            const Folder elsewhere;
            QVERIFY(pair.restore(Target, step, elsewhere));
            QCOMPARE(elsewhere.tree(), steps[step]);
        }
    };
    everyStepRestoresIntoANewFolder();
    for (int step = 0; step < steps.size(); ++step) {
        if (step == 3)
            wipe(pair.source);
        for (const Side side : bothSides) {
            QVERIFY2(pair.restore(Target, step, side), qPrintable(pair.log()));
            QCOMPARE(pair[side].tree(), steps[step]);
        }
    }

    changeAtRandom(pair.source, random);
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), pair.source.tree());
    everyStepRestoresIntoANewFolder();
}

void RestoreTest::restoreOnlyReadsItsHistory()
{
    const Tree first{{"d/a", "1"}, {"d/b", "1"}};
    Pair pair(TaskInfo::BackupTask, first);
    pair.task.setTargetVersioning(true);
    QVERIFY(pair.run());
    pair.source.remove("d");
    QVERIFY(pair.run());

    pair.source.write("d/newer", "kept as a version");
    bool wrote = false;
    pair.fault = [&](const Call &call) { return wrote |= call.side == Target && writes(call); };
    QVERIFY(pair.restore(Target, 1, Source));
    QVERIFY(!wrote);
    QCOMPARE(pair.source.tree(), first);
    QCOMPARE(pair.versions(Source), QList<Tree>{Tree({{"d/newer", "kept as a version"}})});
}

void RestoreTest::destinationMayNotHoldTheHistory()
{
    const Folder drive({{"backup/", ""}});
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    pair.task.setTargetInfo({ConnectionInfo::LocalConnection, drive.path("backup")});
    QVERIFY(pair.run());
    QVERIFY(!pair.restore(Target, 0, drive));
    QCOMPARE(drive.tree(), Tree({{"backup/a", "1"}}));
}

void RestoreTest::cancellingAnyWaitWritesNothing()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    QVERIFY(!pair.restore(Target, 0, Source));
    QCOMPARE(pair.task.lastError(), "No file history to restore from.");
    QVERIFY(pair.run());

    pair.source.remove("a");
    pair.task.setDisplayActions(true);
    bool wrote = false;
    pair.fault = [&](const Call &call) { return wrote |= writes(call); };
    for (const auto stage :
         {TaskProcessor::SelectHistoryStage, TaskProcessor::SelectDestinationStage,
          TaskProcessor::ReviewActionsStage}) {
        pair.onWait = [stage](TaskProcessor &processor) {
            if (processor.stage() == stage)
                processor.cancelAndQuit();
        };
        QVERIFY(!pair.restore(Target, 0, Source));
        QCOMPARE(pair.task.lastError(), "Cancelled by user.");
        QVERIFY(!wrote);
    }
}

void RestoreTest::defaultsAreTheLatestBackupIntoTheSource()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    pair.task.setTargetVersioning(true);
    QVERIFY(pair.run());
    wipe(pair.source);

    Pair::Rigged<RestoreProcessor> processor(pair);
    processor.start();
    QTRY_COMPARE(processor.stage(), TaskProcessor::SelectHistoryStage);
    processor.proceed();
    QTRY_COMPARE(processor.stage(), TaskProcessor::SelectDestinationStage);
    processor.proceed();
    QVERIFY(processor.wait());
    QCOMPARE(pair.task.state(), TaskInfo::SuccessState);
    QCOMPARE(pair.source.tree(), Tree({{"a", "1"}}));
    QVERIFY(pair.log().startsWith("Test\r\n\r\nRunning Restore task\r\nCurrent time: "));
}

void RestoreTest::versionMovedByAKilledRunIsFound()
{
    const Tree first{{"deleted", "1"}, {"edited", "1"}};
    Pair pair(TaskInfo::BackupTask, first);
    pair.task.setTargetVersioning(true);
    QVERIFY(pair.run());
    pair.source.remove("deleted");
    pair.source.write("edited", "22");
    // The run dies once its versions have moved, before it can record where.
    QVERIFY(!pair.runFailing([moved = false, dead = false](const Call &call) mutable {
        moved |= call.name == "renameFile" && call.path.startsWith(Reserved::versioningFolder);
        return dead |= moved && call.name == "flush";
    }));

    const Folder restored;
    QVERIFY(pair.restore(Target, 1, restored));
    QCOMPARE(restored.tree(), first);
}

void RestoreTest::changedLiveFileIsCopiedButReported()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    QVERIFY(pair.run());
    pair.target.write("a", "2");

    const Folder restored;
    QVERIFY(!pair.restore(Target, 0, restored));
    QVERIFY(pair.log().contains("*** File has changed since the chosen time: /a\r\n"));
    QCOMPARE(restored.read("a"), "2");

    QVERIFY(!pair.restore(Target, 0, Target));
    QVERIFY(pair.log().contains("*** Overwriting file with itself: /a\r\n"));
    QCOMPARE(pair.target.read("a"), "2");
}

void RestoreTest::driverRestoresAStep()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "new"}}, {{"a", "older"}});
    pair.task.setTargetVersioning(true);
    const QString taskFile = pair.saveTask();
    const auto runtask = [&](const QStringList &words) {
        return QProcess::execute(Sandbox::program("runtask"), QStringList{taskFile} + words);
    };
    const Folder restored;
    QCOMPARE(runtask({"accept"}), 0);
    QCOMPARE(runtask({"restore", "target", "2", restored.path()}), 1);
    QCOMPARE(runtask({"restore", "target", "0", restored.path()}), 0);
    QCOMPARE(restored.read("a"), "older");
    QCOMPARE(runtask({"restore", "target", "0", pair.target.path() + '/'}), 0);
    QCOMPARE(pair.target.read("a"), "older");
}

int main(int argc, char **argv)
{
    return runTest<RestoreTest>(argc, argv);
}

#include "RestoreTest.moc"
