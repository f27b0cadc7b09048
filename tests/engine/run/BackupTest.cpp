#include "engine/Reserved.h"
#include "tests/engine/support/Pair.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

using enum Side;

class BackupTest : public QObject
{
    Q_OBJECT

private slots:
    void targetMirrorsSource();
    void logTellsTheWholeRun();
    void datesCountOnlyAtTheFirstRun();
    void changeOfKindIsCarried();
    void versionsAreKeptAndPrunedByCount();
    void versionsArePrunedByAge();
    void runsOfOneSecondKeepTheirVersionsApart();
    void filtersLeaveBothSidesAlone();
    void fastScanListsTheTargetOnlyAfterAFailure();
    void changeOfTimeZoneIsNoEdit();
    void reviewCanChangeOrCancelTheActions();
    void firstRunAsksBeforeItRemovesOrReplaces_data();
    void firstRunAsksBeforeItRemovesOrReplaces();
    void missingLocationIsNeverCreated();
    void historyOfAnotherTaskIsNoRecord_data();
    void historyOfAnotherTaskIsNoRecord();
    void twoBackupsOfOneFolderCopyNothingAgain();
};

void BackupTest::targetMirrorsSource()
{
    const Tree first{{"a", "one"},         {"A", ""},
                     {"back\\slash", "x"}, {"deep/er/b", QByteArray(100000, 'b')},
                     {"empty/", ""},       {"gone/c", "three"}};
    Pair pair(TaskInfo::BackupTask, first, {{"stray/file", "x"}});
    pair.source.write("deep/Pellimor_History/old", "not ours to copy");
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), first);
    QVERIFY(!pair.target.exists("deep/Pellimor_History"));

    QVERIFY(pair.run());
    QVERIFY(!pair.log().contains("Copying"));

    pair.source.write("a", "two");
    pair.source.remove("gone");
    pair.source.rename("deep/er", "moved");
    pair.target.write("A", "tampered");
    const Tree second = pair.source.tree();
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), second);
    QCOMPARE(pair.source.tree(), second);
    for (const Side side : bothSides) {
        QCOMPARE(pair.history(side).snapshotCount(), 1);
        QCOMPARE(pair.history(side).indexOfDir(u"gone"), -1);
        QCOMPARE(QDir(pair[side].path()).entryList({"Pellimor_*"}), {Reserved::historyFile});
    }
}

void BackupTest::logTellsTheWholeRun()
{
    Pair pair(TaskInfo::BackupTask, {{"d/new", "1"}, {"edited", "22"}},
              {{"edited", "3"}, {"old/", ""}});
    pair.now = QDateTime({2020, 5, 6}, {7, 8, 9});
    QVERIFY(pair.run());

    const QStringList expected{"Test",
                               "",
                               "Running Backup task",
                               "Current time: NOW",
                               "Versioning: Not using file versioning.",
                               "",
                               "Source connection details:",
                               pair.task.sourceDescription(),
                               "",
                               "Target connection details:",
                               pair.task.targetDescription(),
                               "",
                               "",
                               "Connecting to Source.",
                               "Connecting to Target.",
                               "",
                               "Downloading Source File History.",
                               "Reading Source File History.",
                               "Downloading Target File History.",
                               "Reading Target File History.",
                               "",
                               "Scanning Source Files.",
                               "Applying standard walk",
                               "Scanning Target Files.",
                               "Applying standard walk",
                               "",
                               "Comparing Files.",
                               "",
                               "Waiting for user input.",
                               "Connecting to Source.",
                               "Connecting to Target.",
                               "Applying Actions.",
                               "Creating directory: /d",
                               "Copying: /d/new to: /d/new",
                               "Removing directory: /old",
                               "Overwriting file: /edited with: /edited",
                               "Copying: /edited to: /edited",
                               "Moving file: /edited to history.",
                               "",
                               "Removing Old History from Source.",
                               "Removing Old History from Target.",
                               "Remove history path: Pellimor_History/2020-05-06-07-08-10",
                               "",
                               "Saving History to Source.",
                               "Saving History to Target.",
                               "",
                               "Finished Operation.",
                               "Completion Time: NOW",
                               ""};
    const QRegularExpression textDate(R"(\w{3} \w{3} \d+ \d\d:\d\d:\d\d \d{4})");
    QCOMPARE(pair.log().replace(textDate, "NOW").split("\r\n"), expected);
}

void BackupTest::datesCountOnlyAtTheFirstRun()
{
    Pair pair(TaskInfo::BackupTask, {{"near", "aaa"}, {"far", "aaa"}},
              {{"near", "bbb"}, {"far", "bbb"}});
    pair.target.setDate("far", QDateTime::currentDateTime().addSecs(-3600));
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"near", "bbb"}, {"far", "aaa"}}));

    pair.source.write({{"near", "ccc"}, {"far", "ccc"}});
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"near", "ccc"}, {"far", "ccc"}}));
}

void BackupTest::changeOfKindIsCarried()
{
    Pair pair(TaskInfo::BackupTask, {{"x", "file"}, {"y/inner", "in a folder"}});
    QVERIFY(pair.run());
    pair.source.remove("x");
    pair.source.remove("y");
    const Tree swapped{{"x/inner", "in a folder"}, {"y", "file"}};
    pair.source.write(swapped);
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), swapped);
    QVERIFY(pair.runFailing(
        [](const Call &call) { return call.name == "makeDir" || call.name == "removeDir"; }));
    QVERIFY(!pair.log().contains("Copying"));
}

void BackupTest::versionsAreKeptAndPrunedByCount()
{
    Pair pair(TaskInfo::BackupTask, {{"d/a", "1"}, {"b", "deleted"}});
    pair.task.setTargetVersioning(true);
    pair.task.setTargetMaxVersions(3);
    QVERIFY(pair.run());
    pair.source.remove("b");
    for (const char *contents : {"2", "3"}) {
        pair.source.write("d/a", contents);
        QVERIFY(pair.run());
    }
    QCOMPARE(pair.versions(Target),
             QList<Tree>({{{"b", "deleted"}, {"d/a", "1"}}, {{"d/a", "2"}}}));

    pair.source.write("d/a", "4");
    QVERIFY(pair.run());
    QCOMPARE(pair.versions(Target), QList<Tree>({{{"d/a", "2"}}, {{"d/a", "3"}}}));
    QCOMPARE(pair.history(Target).snapshotCount(), 3);
    QCOMPARE(pair.history(Target).indexOfFile(u"b"), -1);
}

void BackupTest::versionsArePrunedByAge()
{
    Pair pair(TaskInfo::BackupTask);
    pair.task.setTargetVersioning(true);
    pair.task.setTargetMaxAgeDays(7);
    const QDateTime today = pair.now;
    for (const int daysAgo : {20, 8, 6, 0}) {
        pair.now = today.addDays(-daysAgo);
        pair.source.write("a", QByteArray::number(daysAgo));
        QVERIFY(pair.run());
    }
    QCOMPARE(pair.versions(Target), QList<Tree>({{{"a", "8"}}, {{"a", "6"}}}));
}

void BackupTest::runsOfOneSecondKeepTheirVersionsApart()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}}, {{"a", "first"}});
    pair.task.setTargetVersioning(true);
    pair.now = QDateTime({2020, 5, 6}, {7, 8, 9});
    pair.tick = 250;
    pair.target.write("Pellimor_History/2020-05-06-07-08-10/a", "of a killed run");
    QVERIFY(pair.run());
    pair.source.write("a", "2");
    QVERIFY(pair.run());
    QCOMPARE(pair.versions(Target),
             QList<Tree>({{{"a", "first"}}, {{"a", "of a killed run"}}, {{"a", "1"}}}));
}

void BackupTest::filtersLeaveBothSidesAlone()
{
    const Tree copied{{"Cache/x", ""}, {"blog/catalog", ""}, {"photos/raw2/x", ""}};
    const Tree kept{{"old/kept.log", ""}};
    Pair pair(TaskInfo::BackupTask, copied, kept);
    pair.source.write({{"blog/a.log", ""}, {"blog/cache/x", ""}, {"photos/raw/x", ""}});
    pair.target.write("old/other", "");
    pair.task.setFilters({"*.log", "*/cache", "/photos/raw"});

    Tree expected = copied;
    expected.insert(kept);
    for (int run = 0; run < 2; ++run) {
        QVERIFY(pair.runFailing(
            [](const Call &call) { return call.is(Source, "infoDir", "photos/raw"); }));
        QCOMPARE(pair.target.tree(), expected);
    }
}

void BackupTest::fastScanListsTheTargetOnlyAfterAFailure()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    pair.task.setFastScan(TaskInfo::FastScanTarget);
    QVERIFY(pair.run());
    pair.source.write("a", "2");
    QVERIFY(pair.runFailing([](const Call &call) { return call.is(Target, "infoDir", ""); }));

    pair.source.write("b", "ours");
    pair.target.write("b", "unknown");
    QVERIFY(!pair.run());
    QVERIFY(pair.log().contains("*** Failed target exists: /b\r\n"));
    QCOMPARE(pair.task.lastError(), "Failed to apply actions. Failed target exists: /b");
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"a", "2"}, {"b", "ours"}}));
    QVERIFY(!pair.target.exists(Reserved::runMarker));
}

void BackupTest::changeOfTimeZoneIsNoEdit()
{
    const auto moveTo = [](const char *zone) {
        qputenv("TZ", zone);
        tzset();
    };
    const auto comeBack = qScopeGuard([&] { moveTo("UTC0"); });
    moveTo("AAA-9");
    Pair pair(TaskInfo::BackupTask, {{"a", "new"}}, {{"a", "older"}});
    pair.task.setTargetVersioning(true);
    QVERIFY(pair.run());

    moveTo("BBB+5");
    pair.now = QDateTime::currentDateTime();
    QVERIFY(pair.run());
    QVERIFY(!pair.log().contains("Copying"));
    const Folder restored;
    QVERIFY(pair.restore(Target, 0, restored));
    QCOMPARE(restored.tree(), Tree({{"a", "older"}}));
}

void BackupTest::reviewCanChangeOrCancelTheActions()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}, {"b", "2"}});
    pair.task.setDisplayActions(true);
    pair.onWait = &TaskProcessor::cancelAndQuit;
    QVERIFY(!pair.run());
    QCOMPARE(pair.task.lastError(), "Cancelled by user.");
    QVERIFY(QDir(pair.target.path()).isEmpty());
    QVERIFY(!pair.log().contains("Completion Time"));

    pair.onWait = [](TaskProcessor &processor) {
        TreeComparer *comparer = processor.comparer();
        comparer->setAction(comparer->sourceRoot()->file(0), FileAction::Skip);
    };
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"b", "2"}}));
}

void BackupTest::firstRunAsksBeforeItRemovesOrReplaces_data()
{
    QTest::addColumn<Tree>("target");
    QTest::addColumn<QStringList>("lost");
    QTest::newRow("empty") << Tree() << QStringList();
    QTest::newRow("only copies to make") << Tree({{"d/", ""}}) << QStringList();
    QTest::newRow("a file to remove") << Tree({{"d/mine", "only copy"}}) << QStringList{"/d/mine"};
    QTest::newRow("a file to replace") << Tree({{"b", "other"}}) << QStringList{"/b"};
    QTest::newRow("a folder to remove") << Tree({{"e/f/", ""}}) << QStringList{"/e"};
    QTest::newRow("a file where a folder goes") << Tree({{"d", "file"}}) << QStringList{"/d"};
}

// Nobody answers the review of a run without a window, which so changes nothing.
void BackupTest::firstRunAsksBeforeItRemovesOrReplaces()
{
    QFETCH(Tree, target);
    QFETCH(QStringList, lost);
    const Tree source{{"d/a", "1"}, {"b", "2"}};
    Pair pair(TaskInfo::BackupTask, source, target);
    const QString taskFile = pair.saveTask();
    QProcess runtask;
    runtask.start(Sandbox::program("runtask"), {taskFile});
    QVERIFY(runtask.waitForFinished());
    const QString shown = QString::fromUtf8(runtask.readAllStandardError());
    QCOMPARE(runtask.exitCode(), lost.isEmpty() ? 0 : 1);
    QCOMPARE(pair.target.tree(), lost.isEmpty() ? source : target);
    for (const QString &path : std::as_const(lost))
        QVERIFY2(shown.contains("\n" + path + "\n"), qPrintable(shown));
    if (lost.isEmpty())
        return;
    QVERIFY(shown.contains("Cancelled by user."));

    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile, "accept"}), 0);
    QCOMPARE(pair.target.tree(), source);
    // Now the Target's history tells the copies from what others put there.
    pair.target.write("stray", "x");
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);
    QCOMPARE(pair.target.tree(), source);
}

void BackupTest::missingLocationIsNeverCreated()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    pair.target.remove("");
    QVERIFY(!pair.run());
    QCOMPARE(pair.task.lastError(), "Failed to connect to Target");
    QVERIFY(!pair.target.exists(""));
}

void BackupTest::historyOfAnotherTaskIsNoRecord_data()
{
    QTest::addColumn<bool>("isMadeAgain");
    QTest::newRow("a task made again") << true;
    QTest::newRow("a Target moved onto another task's Source") << false;
}

// Another task's history tells nothing of this one's copies, so the first run of this one there
// asks before it removes what the other has left, and a declined review changes nothing there.
void BackupTest::historyOfAnotherTaskIsNoRecord()
{
    QFETCH(bool, isMadeAgain);
    Pair other(TaskInfo::BackupTask, {{"big/1", "one"}, {"big/2", "two"}});
    QVERIFY(other.run());
    Pair pair(TaskInfo::BackupTask, {{"only", "1"}});
    if (!isMadeAgain)
        QVERIFY(pair.run());
    const Folder &taken = isMadeAgain ? other.target : other.source;
    pair.task.setTargetInfo({ConnectionInfo::LocalConnection, taken.path()});
    const Tree before = taken.tree();
    const QByteArray history = taken.read(Reserved::historyFile);

    QProcess runtask;
    runtask.start(Sandbox::program("runtask"), {pair.saveTask()});
    QVERIFY(runtask.waitForFinished());
    const QString shown = QString::fromUtf8(runtask.readAllStandardError());
    QCOMPARE(runtask.exitCode(), 1);
    QVERIFY2(shown.contains("\n/big\n") && shown.contains("Cancelled by user."), qPrintable(shown));
    QCOMPARE(taken.tree(), before);
    QCOMPARE(taken.read(Reserved::historyFile), history);
}

// Each Backup keeps its own record of the folder, whichever of the two wrote its history last.
void BackupTest::twoBackupsOfOneFolderCopyNothingAgain()
{
    Pair first(TaskInfo::BackupTask, {{"a", "1"}, {"d/b", "2"}});
    Pair second(TaskInfo::BackupTask);
    second.task.setSourceInfo({ConnectionInfo::LocalConnection, first.source.path()});
    for (Pair *pair : {&first, &second}) {
        pair->task.setTargetVersioning(true);
        pair->task.setFastScan(TaskInfo::FastScanTarget);
    }
    for (int run = 0; run < 3; ++run) {
        for (Pair *pair : {&first, &second}) {
            QVERIFY(pair->run());
            QCOMPARE(pair->target.tree(), first.source.tree());
            if (run == 0)
                continue;
            const QString log = pair->log();
            QVERIFY2(!log.contains("Copying") && !log.contains("to history."), qPrintable(log));
            QCOMPARE(pair->versions(Target), {});
        }
    }
}

int main(int argc, char **argv)
{
    return runTest<BackupTest>(argc, argv);
}

#include "BackupTest.moc"
