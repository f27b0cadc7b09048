#include "engine/Reserved.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "tests/connection/Transfers.h"
#include "tests/engine/support/Pair.h"
#include "tests/support/Patience.h"
#include "tests/support/Site.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnCounter.h"

#include <QProcess>
#include <QScopeGuard>

#include <csignal>

#include <sys/stat.h>

using enum Side;

namespace {

const Tree firstTree = {
    {".dot", "one"},           {"empty", ""},
    {"hollow/", ""},           {"gone/a", "two"},
    {"-a b/100% #;", "three"}, {"日本/x -> y", randomBytes(300'000)},
};

void locate(Pair &pair, Side side, const ConnectionInfo &info)
{
    if (side == Source)
        pair.task.setSourceInfo(info);
    else
        pair.task.setTargetInfo(info);
}

/// Whether a run succeeds without touching a file.
bool runFindsNothingToDo(Pair &pair)
{
    return pair.run() && !pair.log().contains(QRegularExpression("Copying|Overwriting|Moving"));
}

/// Rows for each kind as the Source and as the Target.
void addSideRows(const QStringList &kinds)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Side>("side");
    for (const QString &kind : kinds) {
        QTest::addRow("%s Source", qPrintable(kind)) << kind << Source;
        QTest::addRow("%s Target", qPrintable(kind)) << kind << Target;
    }
}

/// Runs the task, and calls `interrupt` in this thread while a large file is part of the way over.
/// The file "a", which comes first, is in place by then, as it is when one copy moves at a time.
bool runInterrupted(Pair &pair, const std::function<void()> &interrupt)
{
    constexpr int blocksBefore = 100;
    std::atomic<int> blocks = 0;
    pair.faultsTakeTurns = false;
    return pair.runFailing([&](const Call &call) {
        if (call.side != Target || call.name != "write"
            || !Reserved::isPartialCopyOf(call.path, pair.task.id()) || ++blocks != blocksBefore)
            return false;
        const QDeadlineTimer deadline(patienceMs);
        while (pair.target.read("a") != pair.source.read("a") && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QMetaObject::invokeMethod(qApp, interrupt, Qt::BlockingQueuedConnection);
        return false;
    });
}

} // namespace

/// Whole runs over every kind of location.
class LocationKindsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_ISOLATION(); }
    void init() { Sandbox::reset(); }

    void backupAndRestore_data() { addSideRows(Site::kinds()); }
    void backupAndRestore();
    void copiesAreNoMoreReadableThanTheirOrigins_data() { addSideRows({"local", "drive", "sshd"}); }
    void copiesAreNoMoreReadableThanTheirOrigins();
    void sync_data() { addKindRows(Site::kinds()); }
    void sync();
    void killedServerLosesNothing_data();
    void killedServerLosesNothing();
    void stopInMidCopyStillSavesTheHistory_data() { addSideRows(ServedSite::kinds()); }
    void stopInMidCopyStillSavesTheHistory();
    void killWithCopiesInFlightLeavesOnlyPartialCopies();
    void lineEndInANameFailsOnlyThatFile();
    void logExplainsAChangedHostKey();
    void copiesWaitLittleForTheServer_data();
    void copiesWaitLittleForTheServer();
    void runOfOneFileWaitsLittle_data();
    void runOfOneFileWaitsLittle();
};

void LocationKindsTest::backupAndRestore()
{
    QFETCH(QString, kind);
    QFETCH(Side, side);
    Pair pair(TaskInfo::BackupTask, firstTree);
    const auto site = Site::make(kind, pair[side].path());
    locate(pair, side, site->info());
    pair.task.setTargetVersioning(true);

    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), firstTree);
    QVERIFY2(runFindsNothingToDo(pair), qPrintable(pair.log()));

    pair.source.write(".dot", "edited");
    pair.source.write("new/deep/file", "four");
    pair.source.remove("gone");
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), pair.source.tree());
    QCOMPARE(pair.versions(Target), {Tree({{".dot", "one"}, {"gone/a", "two"}})});

    QVERIFY2(pair.restore(Target, 1, Source), qPrintable(pair.log()));
    QCOMPARE(pair.source.tree(), firstTree);
}

void LocationKindsTest::copiesAreNoMoreReadableThanTheirOrigins()
{
    QFETCH(QString, kind);
    QFETCH(Side, side);
    // The mask of the test and of the servers that it starts, so that the results are exact.
    const mode_t mask = ::umask(022);
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    // Name, permissions of the origin, and those of its copies.
    const QList<std::tuple<QString, uint, uint>> files = {{"key", 0600, 0600},
                                                          {"group", 0640, 0640},
                                                          {"program", 0755, 0755},
                                                          {"read-only", 0400, 0600}};
    Tree tree;
    for (const auto &[name, origin, copy] : files)
        tree.insert(name, name.toUtf8());
    Pair pair(TaskInfo::BackupTask, tree);
    for (const auto &[name, origin, copy] : files)
        QVERIFY(::chmod(QFile::encodeName(pair.source.path(name)), origin) == 0);
    const auto site = Site::make(kind, pair[side].path());
    locate(pair, side, site->info());

    const auto permissions = [&](Side of, const QString &name) {
        struct stat status = {};
        ::stat(QFile::encodeName(pair[of].path(name)), &status);
        return uint(status.st_mode & 0777);
    };
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    for (const auto &[name, origin, copy] : files)
        QCOMPARE(permissions(Target, name), copy);

    for (const auto &[name, origin, copy] : files)
        pair.source.remove(name);
    QVERIFY2(pair.restore(Target, 0, Source), qPrintable(pair.log()));
    QCOMPARE(pair.source.tree(), tree);
    for (const auto &[name, origin, copy] : files)
        QCOMPARE(permissions(Source, name), copy);
}

void LocationKindsTest::sync()
{
    QFETCH(QString, kind);
    Pair pair(TaskInfo::SyncTask, firstTree, {{"theirs/b", "four"}, {"theirs/c", "five"}});
    const auto site = Site::make(kind, pair.target.path());
    pair.task.setTargetInfo(site->info());
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    Tree expected = firstTree;
    expected.insert(pair.target.tree());

    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.source.tree(), expected);
    QCOMPARE(pair.target.tree(), expected);
    QVERIFY2(runFindsNothingToDo(pair), qPrintable(pair.log()));

    pair.source.write("theirs/b", expected["theirs/b"] = "edited here");
    pair.target.write(".dot", expected[".dot"] = "edited there");
    pair.source.remove("theirs/c");
    pair.target.remove("gone");
    expected.remove("theirs/c");
    expected.remove("gone/a");
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.source.tree(), expected);
    QCOMPARE(pair.target.tree(), expected);
    QVERIFY2(runFindsNothingToDo(pair), qPrintable(pair.log()));
}

void LocationKindsTest::killedServerLosesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Side>("side");
    QTest::addColumn<int>("transfers");
    for (const QString &kind : ServedSite::kinds()) {
        for (const Side side : bothSides) {
            for (const int transfers : {1, IConnection::serverTransfers}) {
                QTest::addRow("%s %s, %d at once", qPrintable(kind),
                              side == Source ? "Source" : "Target", transfers)
                    << kind << side << transfers;
            }
        }
    }
}

// Where copies move beside the run, the one that is cut off moves again once the server is back.
void LocationKindsTest::killedServerLosesNothing()
{
    QFETCH(QString, kind);
    QFETCH(Side, side);
    QFETCH(int, transfers);
    Pair pair(TaskInfo::SyncTask, {{"a", "one"}, {"big", "old"}, {"z", "two"}});
    const auto site = ServedSite::make(kind, pair[side].path());
    locate(pair, side, site->info());
    pair.transfers = transfers;
    Settings::reconnectAttempts.setValue(1);
    QVERIFY(pair.run());

    for (const bool isBackAtOnce : {true, false}) {
        // Larger than all that the network can hold on its way.
        const QByteArray before = pair.target.read("big");
        const QByteArray zBefore = pair.target.read("z");
        pair.source.write("big", randomBytes(40'000'000 + isBackAtOnce));
        pair.source.write("z", zBefore + " more");
        const Tree expected = pair.source.tree();

        const bool succeeded = runInterrupted(pair, [&] {
            site->killServer();
            if (isBackAtOnce)
                site->startServer();
        });
        // Copies from afar to the disk go through batches, whose copies the run's thread makes
        // again, like those of the transfers.
        QCOMPARE(succeeded, isBackAtOnce && (transfers > 1 || side == Source));
        QVERIFY(pair.target.read("big") == (succeeded ? expected["big"] : before));
        // What a server at the Source gave whole before it died may still be put in place.
        const QByteArray z = pair.target.read("z");
        if (isBackAtOnce)
            QCOMPARE(z, expected["z"]);
        else
            QVERIFY(z == zBefore || (side == Source && z == expected["z"]));

        if (!isBackAtOnce)
            site->startServer();
        QVERIFY2(pair.run(), qPrintable(pair.log()));
        QCOMPARE(pair.source.tree(), expected);
        QCOMPARE(pair.target.tree(), expected);
        QVERIFY2(pair.partialCopies(Target).isEmpty(),
                 qPrintable(pair.partialCopies(Target).join(", ") + '\n' + pair.log()));
    }
}

void LocationKindsTest::stopInMidCopyStillSavesTheHistory()
{
    QFETCH(QString, kind);
    QFETCH(Side, side);
    Pair pair(TaskInfo::BackupTask, {{"a", "one"}, {"big", randomBytes(40'000'000)}});
    const auto site = ServedSite::make(kind, pair[side].path());
    locate(pair, side, site->info());

    QVERIFY(!runInterrupted(pair, [&] { pair.stop(); }));
    QCOMPARE(pair.target.tree(), Tree({{"a", "one"}}));
    QVERIFY2(pair.partialCopies(Target).isEmpty(), qPrintable(pair.log()));
    QVERIFY2(pair.history(side).snapshotCount() > 0, qPrintable(pair.log()));
}

void LocationKindsTest::killWithCopiesInFlightLeavesOnlyPartialCopies()
{
    const TestServer server(TestServer::Sshd);
    constexpr int files = IConnection::serverTransfers + 2;
    Tree before = {{"kept", "as it was"}};
    Pair pair(TaskInfo::BackupTask, before, before);
    pair.task.setTargetInfo(server.info(pair.target.path()));
    const QString taskFile = pair.saveTask();
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);

    // All holes, and too long to be copied before the kill comes.
    const auto name = [](int index) { return QString("file%1").arg(index); };
    for (int index = 0; index < files; ++index) {
        pair.source.write(name(index), "");
        QVERIFY(QFile::resize(pair.source.path(name(index)), qint64(1) << 40));
    }
    QProcess runtask;
    runtask.start(Sandbox::program("runtask"), {taskFile});
    const auto isInFlight = [&](const QString &partialCopy) {
        return QFileInfo(pair.target.path(partialCopy)).size() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pair.partialCopies(Target).size() == IConnection::serverTransfers
                                 && std::ranges::all_of(pair.partialCopies(Target), isInFlight),
                             patienceMs);
    QCOMPARE(::kill(runtask.processId(), SIGKILL), 0);
    QVERIFY(runtask.waitForFinished());
    QCOMPARE(pair.target.tree(), before);
    QCOMPARE(pair.partialCopies(Target).size(), IConnection::serverTransfers);

    for (int index = 0; index < files; ++index)
        pair.source.write(name(index), name(index).toUtf8());
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);
    QCOMPARE(pair.target.tree(), pair.source.tree());
    QCOMPARE(pair.partialCopies(Target), {});
}

void LocationKindsTest::lineEndInANameFailsOnlyThatFile()
{
    const TestServer server(TestServer::Vsftpd);
    for (const Side side : {Source, Target}) {
        Pair pair(TaskInfo::BackupTask, {{"a", "one"}, {"a\nDELE a", "two"}, {"z", "three"}});
        locate(pair, side, server.info(pair[side].path()));
        QVERIFY(!pair.run());
        QCOMPARE(pair.target.tree(), Tree({{"a", "one"}, {"z", "three"}}));
    }
}

void LocationKindsTest::logExplainsAChangedHostKey()
{
    TestServer server(TestServer::Sshd);
    Pair pair(TaskInfo::BackupTask);
    pair.task.setTargetInfo(server.info(pair.target.path()));
    QVERIFY(pair.run());
    QVERIFY(!pair.log().contains(TestServer::password));

    server.kill();
    server.discardHostKey();
    server.start();
    QVERIFY(!pair.run());
    QVERIFY2(pair.log().contains("host key has changed"), qPrintable(pair.log()));
    QVERIFY(pair.log().contains(Folders::data() + "/known_hosts"));
    QVERIFY(!pair.log().contains(TestServer::password));
}

void LocationKindsTest::copiesWaitLittleForTheServer_data()
{
    QTest::addColumn<TestServer::Kind>("server");
    QTest::addColumn<bool>("inFolders");
    QTest::addColumn<int>("roundTrips");
    // SFTP: the open, then the data with the close, then the rename with the lookups that it
    // needs. FTP: the data port, the upload, the size and date that it left, the look at the name,
    // and the two steps of the rename.
    QTest::newRow("SFTP") << TestServer::Sshd << false << 3;
    QTest::newRow("FTP") << TestServer::Vsftpd << false << 7;
    // Each file in a new folder of its own. The folder is looked for, made, and looked at once its
    // files are there; FTP needs three commands to look for a name, and none to list a new folder.
    QTest::newRow("SFTP, folders") << TestServer::Sshd << true << 3 + 3;
    QTest::newRow("FTP, folders") << TestServer::Vsftpd << true << 7 + 5;
}

// At a distance every round trip for each file counts, even where the server is fast.
void LocationKindsTest::copiesWaitLittleForTheServer()
{
    QFETCH(TestServer::Kind, server);
    QFETCH(bool, inFolders);
    QFETCH(int, roundTrips);
    const TestServer testServer(server);
    TurnCounter counter(testServer.port());
    constexpr int fewer = 4;
    constexpr int more = 20;

    // The rest of a run waits the same for either number of files.
    QList<int> turns;
    for (const int count : {fewer, more}) {
        Tree files;
        for (int index = 0; index < count; ++index) {
            const QString name = QString("file%1").arg(index);
            files.insert(inFolders ? name + '/' + name : name, QByteArray(index * 100, 'x'));
        }
        Pair pair(TaskInfo::BackupTask, files);
        pair.task.setTargetInfo(testServer.info(pair.target.path(), counter.port()));
        counter.reset();
        QVERIFY2(pair.run(), qPrintable(pair.log()));
        QCOMPARE(pair.target.tree(), files);
        turns.append(counter.turns());
    }
    const double perFile = double(turns[1] - turns[0]) / (more - fewer);
    // Now and then a flight of requests reaches the server in two pieces, and looks like two.
    QVERIFY2(perFile < roundTrips + 0.5, qPrintable(QString::number(perFile)));
}

void LocationKindsTest::runOfOneFileWaitsLittle_data()
{
    QTest::addColumn<TestServer::Kind>("server");
    QTest::addColumn<int>("roundTrips");
    // The login, the histories, the run marker and the copy, each with the looks that keep it
    // safe, and two to spare for flights that reach the server in two pieces.
    QTest::newRow("SFTP") << TestServer::Sshd << 29;
    QTest::newRow("FTP") << TestServer::Vsftpd << 28;
}

// The round trips of a run besides its copies: at a distance each costs as much as a small file.
void LocationKindsTest::runOfOneFileWaitsLittle()
{
    QFETCH(TestServer::Kind, server);
    QFETCH(int, roundTrips);
    const TestServer testServer(server);
    TurnCounter counter(testServer.port());
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    pair.task.setFastScan(TaskInfo::FastScanTarget);
    pair.task.setTargetInfo(testServer.info(pair.target.path(), counter.port()));
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), Tree({{"a", "1"}}));
    QVERIFY2(counter.turns() <= roundTrips, qPrintable(QString::number(counter.turns())));
}

int main(int argc, char **argv)
{
    return runTest<LocationKindsTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "LocationKindsTest.moc"
