#include "engine/Reserved.h"
#include "engine/run/RealtimeProcessor.h"
#include "tests/engine/support/Pair.h"
#include "tests/engine/support/RandomChanges.h"
#include "tests/support/Sandbox.h"
#include "tests/support/TestMain.h"

#include <QProcess>

using enum Side;

namespace {

bool failsCopies(const Call &call)
{
    return call.name == "openRead" && !call.path.startsWith("Pellimor_");
}

bool failsAllChanges(const Call &call)
{
    return failsCopies(call) || call.name == "makeDir" || call.name == "removeDir";
}

} // namespace

class SyncTest : public QObject
{
    Q_OBJECT

private slots:
    void changesTravelBothWays();
    void withoutSyncPointNothingIsDeleted_data();
    void withoutSyncPointNothingIsDeleted();
    void conflictsFollowTheMode_data();
    void conflictsFollowTheMode();
    void equalDatesAreLeftToTheUser_data();
    void equalDatesAreLeftToTheUser();
    void deletedFolderStaysDeleted();
    void deletedFolderComesBackOnlyForANewFile();
    void filterHoldsInAFolderThatIsSkipped();
    void fileAgainstFolder_data();
    void fileAgainstFolder();
    void fileAgainstFolderOfANewTaskStays();
    void changesThatWereNotCarriedAreNoConflicts_data();
    void changesThatWereNotCarriedAreNoConflicts();
    void uncarriedEditIsNotDeletedAsUnchanged();
    void approvedCopyIsOwedAfterItFailed();
    void nearDatesProveNoAgreement();
    void nearDatesOfANewTaskProveNoAgreement_data();
    void nearDatesOfANewTaskProveNoAgreement();
    void oneSidedChangesOutlastAnyFailures_data();
    void oneSidedChangesOutlastAnyFailures();
    void noVersionIsLostUnseen();
};

void SyncTest::changesTravelBothWays()
{
    Pair pair(TaskInfo::SyncTask, {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"kind", "file"}},
              {{"d/d", "1"}, {"kind2/x", "1"}});
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    pair.task.setSourceVersioning(true);
    QVERIFY(pair.run());
    pair.task.setConflictMode(TaskInfo::ConflictSkip);

    pair.source.remove("d/d");
    pair.source.remove("kind2");
    pair.source.write({{"a", "2"}, {"kind2", "file"}, {"new/s", "s"}});
    pair.target.remove("c");
    pair.target.remove("kind");
    pair.target.write({{"b", "2"}, {"kind/x", "x"}, {"new/t", "t"}});
    const Tree expected{{"a", "2"},        {"b", "2"},     {"d/", ""},    {"kind/x", "x"},
                        {"kind2", "file"}, {"new/s", "s"}, {"new/t", "t"}};
    QVERIFY(pair.run());
    QCOMPARE(pair.source.tree(), expected);
    QCOMPARE(pair.target.tree(), expected);
    QCOMPARE(pair.versions(Source), QList<Tree>({{{"b", "1"}, {"c", "1"}, {"kind", "file"}}}));
    QVERIFY(pair.runFailing(failsAllChanges));
}

void SyncTest::conflictsFollowTheMode_data()
{
    QTest::addColumn<TaskInfo::ConflictMode>("mode");
    QTest::addColumn<Tree>("source");
    QTest::addColumn<Tree>("target");
    QTest::addColumn<QStringList>("left");

    const Tree source{{"both", "source's"}, {"deleted", "edit"}};
    const Tree target{{"both", "later"}};
    const Tree merged{{"both", "later"}, {"deleted", "edit"}};
    const QStringList both{"both", "deleted"};
    QTest::newRow("skip") << TaskInfo::ConflictSkip << source << target << both;
    QTest::newRow("prompt, left open") << TaskInfo::ConflictPrompt << source << target << both;
    QTest::newRow("newest") << TaskInfo::ConflictNewest << merged << merged << QStringList();
    QTest::newRow("newest modified")
        << TaskInfo::ConflictNewestModified << merged << target << QStringList{"deleted"};
    QTest::newRow("Source wins") << TaskInfo::ConflictSource << source << source << QStringList();
    QTest::newRow("Target wins") << TaskInfo::ConflictTarget << target << target << QStringList();
}

void SyncTest::conflictsFollowTheMode()
{
    QFETCH(TaskInfo::ConflictMode, mode);
    Pair pair(TaskInfo::SyncTask, {{"both", "1"}, {"deleted", "1"}});
    QVERIFY(pair.run());

    pair.source.write({{"both", "source's"}, {"deleted", "edit"}});
    pair.target.write("both", "later");
    pair.target.setDate("both", QDateTime::currentDateTime().addSecs(60));
    pair.target.remove("deleted");
    pair.task.setConflictMode(mode);
    bool asked = false;
    pair.onWait = [&](TaskProcessor &) { asked = true; };
    QFETCH(QStringList, left);
    QCOMPARE(pair.run(), left.isEmpty() || mode == TaskInfo::ConflictSkip);
    QTEST(pair.source.tree(), "source");
    QTEST(pair.target.tree(), "target");
    QCOMPARE(asked, mode == TaskInfo::ConflictPrompt);
    for (const QString path : {"both", "deleted"})
        QCOMPARE(pair.log().contains("*** Conflict left: /" + path), left.contains(path));
}

void SyncTest::withoutSyncPointNothingIsDeleted_data()
{
    QTest::addColumn<TaskInfo::ConflictMode>("mode");
    QTest::addColumn<Side>("holder");
    QTest::addColumn<QString>("past");

    QTest::newRow("Target wins, new task") << TaskInfo::ConflictTarget << Source << "";
    QTest::newRow("Source wins, new task") << TaskInfo::ConflictSource << Target << "";
    QTest::newRow("skip, new task") << TaskInfo::ConflictSkip << Source << "";
    QTest::newRow("Target wins, its history lost") << TaskInfo::ConflictTarget << Source << "lost";
    // As a folder that the user has brought back from an older copy of it.
    QTest::newRow("Target wins, an older history of its own")
        << TaskInfo::ConflictTarget << Source << "older";
}

void SyncTest::withoutSyncPointNothingIsDeleted()
{
    QFETCH(TaskInfo::ConflictMode, mode);
    QFETCH(Side, holder);
    QFETCH(QString, past);
    Pair pair(TaskInfo::SyncTask);
    pair.task.setConflictMode(mode);
    pair[holder].write({{"Photos/holiday.jpg", "jpg"}, {"notes.txt", "notes"}});
    const Folder &other = pair[opposite(holder)];
    if (past == "lost") {
        QVERIFY(pair.run());
        QVERIFY(QFile::remove(other.path(Reserved::historyFile)));
        other.remove("notes.txt");
    } else if (past == "older") {
        pair[holder].remove("notes.txt");
        QVERIFY(pair.run());
        const QByteArray older = other.read(Reserved::historyFile);
        pair[holder].write("notes.txt", "notes");
        QVERIFY(pair.run());
        other.remove("notes.txt");
        other.write(Reserved::historyFile, older);
    }
    const Tree expected = pair[holder].tree();
    QVERIFY(pair.run());
    QCOMPARE(pair.source.tree(), expected);
    QCOMPARE(pair.target.tree(), expected);
}

void SyncTest::equalDatesAreLeftToTheUser_data()
{
    QTest::addColumn<bool>("realTime");
    QTest::newRow("by hand") << false;
    QTest::newRow("in real time") << true;
}

// Without a sync point, which of two versions of one date and of different sizes is newer is
// for nobody but the user to say. A real-time cycle that has nothing else to do says so too.
void SyncTest::equalDatesAreLeftToTheUser()
{
    QFETCH(bool, realTime);
    const QDateTime date = QDateTime::currentDateTime().addSecs(-60);
    Pair pair(TaskInfo::SyncTask, {{"a", "one"}}, {{"a", "other"}});
    for (const Side side : bothSides)
        pair[side].setDate("a", date);
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    if (realTime) {
        Pair::Rigged<RealtimeProcessor> processor(pair, std::chrono::milliseconds(100));
        processor.start();
        QTRY_COMPARE_WITH_TIMEOUT(pair.task.state(), TaskInfo::ErrorState, 60000);
    } else {
        QVERIFY(!pair.run());
    }
    QVERIFY(pair.log().contains("*** Conflict left: /a"));
    QCOMPARE(pair.task.lastError(), "Conflicts were left undecided.");
    QCOMPARE(pair.source.read("a"), "one");
    QCOMPARE(pair.target.read("a"), "other");
}

void SyncTest::deletedFolderStaysDeleted()
{
    Pair pair(TaskInfo::SyncTask,
              {{"gone/sub/a", "1"}, {"gone/empty/", ""}, {"held/a", "1"}, {"kept", "1"}});
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    pair.task.setFilters({"*.tmp"});
    QVERIFY(pair.run());

    pair.source.write({{"gone/touches the date", ""}, {"held/x.tmp", "filtered"}});
    pair.source.remove("gone/touches the date");
    pair.target.remove("gone");
    pair.target.remove("held");
    for (int run = 0; run < 3; ++run) {
        QVERIFY(pair.run());
        QCOMPARE(pair.source.tree(), Tree({{"held/x.tmp", "filtered"}, {"kept", "1"}}));
        QCOMPARE(pair.target.tree(), Tree({{"kept", "1"}}));
    }
}

void SyncTest::deletedFolderComesBackOnlyForANewFile()
{
    Pair pair(TaskInfo::SyncTask, {{"d/old", "1"}, {"d/sub/old", "1"}, {"d/other/old", "1"}});
    QVERIFY(pair.run());
    pair.source.remove("d");
    pair.target.write("d/sub/new", "2");
    QVERIFY(pair.run());
    QCOMPARE(pair.source.tree(), Tree({{"d/sub/new", "2"}}));
    QCOMPARE(pair.target.tree(), Tree({{"d/sub/new", "2"}}));
}

void SyncTest::filterHoldsInAFolderThatIsSkipped()
{
    Pair pair(TaskInfo::SyncTask,
              {{"a", "1"}, {"d/edited", "1"}, {"d/gone", "1"}, {"d/x.log", "1"}});
    QVERIFY(pair.run());
    pair.task.setConflictMode(TaskInfo::ConflictSkip);
    pair.task.setFilters({"*.log"});
    pair.source.write("d/edited", "2");
    pair.target.remove("d");
    QVERIFY(pair.run());
    QCOMPARE(pair.source.tree(), Tree({{"a", "1"}, {"d/edited", "2"}, {"d/x.log", "1"}}));
}

void SyncTest::fileAgainstFolder_data()
{
    QTest::addColumn<TaskInfo::ConflictMode>("mode");
    QTest::addColumn<Tree>("source");
    QTest::addColumn<Tree>("target");

    QTest::addColumn<bool>("succeeds");

    const Tree file{{"d/x", "file"}};
    const Tree folder{{"d/x/sub/y", "in a folder"}};
    QTest::newRow("skip") << TaskInfo::ConflictSkip << file << folder << true;
    QTest::newRow("newest") << TaskInfo::ConflictNewest << file << folder << false;
    QTest::newRow("Source wins") << TaskInfo::ConflictSource << file << file << true;
    QTest::newRow("Target wins") << TaskInfo::ConflictTarget << folder << folder << true;
}

void SyncTest::fileAgainstFolder()
{
    QFETCH(TaskInfo::ConflictMode, mode);
    Pair pair(TaskInfo::SyncTask, {{"d/", ""}});
    QVERIFY(pair.run());
    pair.task.setConflictMode(mode);
    pair.source.write("d/x", "file");
    pair.target.write("d/x/sub/y", "in a folder");
    for (int run = 0; run < 2; ++run) {
        QTEST(pair.run(), "succeeds");
        QTEST(pair.source.tree(), "source");
        QTEST(pair.target.tree(), "target");
        QCOMPARE(pair.log().contains("*** Conflict left: /d/x"),
                 mode == TaskInfo::ConflictSkip || mode == TaskInfo::ConflictNewest);
    }
}

void SyncTest::fileAgainstFolderOfANewTaskStays()
{
    Pair pair(TaskInfo::SyncTask, {{"x", "file"}}, {{"x/y", "in a folder"}});
    QVERIFY(!pair.run());
    QVERIFY(pair.log().contains("*** Conflict left: /x"));
    QCOMPARE(pair.source.tree(), Tree({{"x", "file"}}));
    QCOMPARE(pair.target.tree(), Tree({{"x/y", "in a folder"}}));
}

void SyncTest::changesThatWereNotCarriedAreNoConflicts_data()
{
    QTest::addColumn<bool>("unlistable");
    QTest::newRow("actions fail") << false;
    QTest::newRow("folder cannot be listed") << true;
}

void SyncTest::changesThatWereNotCarriedAreNoConflicts()
{
    QFETCH(bool, unlistable);
    Pair pair(TaskInfo::SyncTask, {{"d/edited", "1"}, {"d/deleted/a", "1"}, {"d/same", "1"}});
    QVERIFY(pair.run());
    pair.target.remove("d/deleted");
    pair.target.write({{"d/edited", "2"}, {"d/new/a", "new"}});
    const Tree expected = pair.target.tree();

    // Twice, as what is owed must outlast a second failure too.
    for (int run = 0; run < 2; ++run) {
        QVERIFY(!pair.runFailing([&](const Call &call) {
            return unlistable ? call.is(Source, "infoDir", "d") : failsAllChanges(call);
        }));
    }
    QVERIFY(pair.run());
    QCOMPARE(pair.source.tree(), expected);
    QCOMPARE(pair.target.tree(), expected);
}

void SyncTest::uncarriedEditIsNotDeletedAsUnchanged()
{
    Pair pair(TaskInfo::SyncTask, {{"a", "1"}});
    pair.task.setConflictMode(TaskInfo::ConflictNewestModified);
    QVERIFY(pair.run());
    pair.source.write("a", "only copy");
    QVERIFY(!pair.runFailing(failsCopies));
    pair.target.remove("a");
    // The edit against the deletion is left to the user, which fails the run.
    QVERIFY(!pair.run());
    QVERIFY(pair.log().contains("*** Conflict left: /a"));
    QCOMPARE(pair.source.read("a"), "only copy");
}

void SyncTest::approvedCopyIsOwedAfterItFailed()
{
    Pair pair(TaskInfo::SyncTask, {{"a", "only copy"}});
    pair.task.setConflictMode(TaskInfo::ConflictSkip);
    pair.onWait = [](TaskProcessor &processor) {
        TreeComparer &comparer = *processor.comparer();
        const FileNode *root = comparer.sourceRoot();
        comparer.setAction(root->file(root->indexOfFile(u"a")), FileAction::CopyToTarget);
    };
    QVERIFY(!pair.runFailing(failsCopies));
    pair.onWait = nullptr;
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"a", "only copy"}}));
}

// Both sides rewrite a file within the time precision, and to one size. That the two versions
// then look alike proves nothing, so the later deletion on the Source is no change to carry over.
void SyncTest::nearDatesProveNoAgreement()
{
    Pair pair(TaskInfo::SyncTask, {{"d/f", "synced"}, {"kept", "1"}});
    QVERIFY(pair.run());
    pair.task.setConflictMode(TaskInfo::ConflictSkip);
    const QString taskFile = pair.saveTask();
    const auto runtask = [&] { return QProcess::execute(Sandbox::program("runtask"), {taskFile}); };

    const QDateTime date = QDateTime::currentDateTime().addSecs(5);
    pair.source.write("d/f", "source");
    pair.source.setDate("d/f", date);
    pair.target.write("d/f", "target");
    pair.target.setDate("d/f", date.addMSecs(400));
    QCOMPARE(runtask(), 0);
    QCOMPARE(runtask(), 0);
    pair.source.remove("d/f");
    QCOMPARE(runtask(), 0);
    QCOMPARE(pair.target.tree(), Tree({{"d/f", "target"}, {"kept", "1"}}));
}

void SyncTest::nearDatesOfANewTaskProveNoAgreement_data()
{
    QTest::addColumn<TaskInfo::ConflictMode>("mode");
    QTest::addColumn<Tree>("source");
    QTest::newRow("skip") << TaskInfo::ConflictSkip << Tree();
    QTest::newRow("newest") << TaskInfo::ConflictNewest << Tree({{"f", "target"}});
    QTest::newRow("newest modified") << TaskInfo::ConflictNewestModified << Tree();
}

void SyncTest::nearDatesOfANewTaskProveNoAgreement()
{
    QFETCH(TaskInfo::ConflictMode, mode);
    const QDateTime date = QDateTime::currentDateTime().addSecs(-60);
    Pair pair(TaskInfo::SyncTask, {{"f", "source"}}, {{"f", "target"}});
    pair.source.setDate("f", date);
    pair.target.setDate("f", date.addMSecs(400));
    pair.task.setConflictMode(mode);
    QVERIFY(pair.run());
    pair.source.remove("f");
    QCOMPARE(pair.run(), mode == TaskInfo::ConflictNewest || mode == TaskInfo::ConflictSkip);
    QTEST(pair.source.tree(), "source");
    QCOMPARE(pair.target.tree(), Tree({{"f", "target"}}));
}

void SyncTest::oneSidedChangesOutlastAnyFailures_data()
{
    QTest::addColumn<int>("transfers");
    QTest::newRow("one copy at a time") << 1;
    QTest::newRow("several at once") << IConnection::serverTransfers;
}

// The side that did not change wins each conflict, so a change that is taken for one is lost.
void SyncTest::oneSidedChangesOutlastAnyFailures()
{
    QFETCH(int, transfers);
    for (int seed = 1; seed <= 20; ++seed) {
        QRandomGenerator random(seed);
        Pair pair(TaskInfo::SyncTask);
        pair.transfers = transfers;
        QVERIFY(pair.run());
        for (const Side side : bothSides) {
            pair.task.setConflictMode(side == Source ? TaskInfo::ConflictTarget
                                                     : TaskInfo::ConflictSource);
            giveOwnDates(pair[side]);
            QVERIFY(pair.run());
            Tree expected;
            for (int run = 0; run < 4; ++run) {
                changeAtRandom(pair[side], random);
                expected = pair[side].tree();
                std::ignore = pair.runFailing([salt = random.generate()](const Call &call) {
                    return !call.path.isEmpty() && !call.path.startsWith("Pellimor_")
                           && call.name != "fileInfo"
                           && qHashMulti(salt, int(call.side), call.name, call.path) % 5 == 0;
                });
                QVERIFY2(pair[side].tree() == expected, qPrintable(pair.log()));
            }
            QVERIFY2(pair.run(), qPrintable(pair.log()));
            QCOMPARE(pair.source.tree(), expected);
            QCOMPARE(pair.target.tree(), expected);
        }
    }
}

// Both sides change the same few names between runs, to one size and within the time precision,
// so that many versions look alike. A run may replace or delete only what the other side has had.
void SyncTest::noVersionIsLostUnseen()
{
    using Version = std::pair<QString, QByteArray>;
    for (int seed = 1; seed <= 20; ++seed) {
        QRandomGenerator random(seed);
        Pair pair(TaskInfo::SyncTask);
        pair.task.setConflictMode(TaskInfo::ConflictSkip);
        QVERIFY(pair.run());
        PerSide<QSet<Version>> had;
        for (int run = 0; run < 6; ++run) {
            for (const Side side : bothSides)
                changeAtRandom(pair[side], random);
            const PerSide<Tree> before{pair.source.tree(), pair.target.tree()};
            QVERIFY2(pair.run(), qPrintable(pair.log()));
            for (const Side side : bothSides) {
                const Tree after = pair[side].tree();
                for (const auto &[path, contents] : before[side].asKeyValueRange()) {
                    if (!path.endsWith('/') && after.value(path) != contents)
                        QVERIFY2(had[opposite(side)].contains({path, contents}),
                                 qPrintable(pair.log()));
                }
            }
            for (const Side side : bothSides) {
                for (const auto &[path, contents] : pair[side].tree().asKeyValueRange())
                    had[side].insert({path, contents});
            }
        }
    }
}

int main(int argc, char **argv)
{
    return runTest<SyncTest>(argc, argv);
}

#include "SyncTest.moc"
