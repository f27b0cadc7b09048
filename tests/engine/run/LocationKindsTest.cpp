#include "engine/Reserved.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "tests/connection/Transfers.h"
#include "tests/engine/support/Pair.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/Patience.h"
#include "tests/support/Site.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"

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
/// Says whether the run succeeded; nothing when "a" was not in place in time, or the large file
/// never got that far.
std::optional<bool> runInterrupted(Pair &pair, const std::function<void()> &interrupt)
{
    constexpr int blocksBefore = 100;
    std::atomic<int> blocks = 0;
    std::atomic<bool> isInTime = false;
    pair.faultsTakeTurns = false;
    const bool succeeded = pair.runFailing([&](const Call &call) {
        if (call.side != Target || call.name != "write"
            || !Reserved::isPartialCopyOf(call.path, pair.task.id()) || ++blocks != blocksBefore)
            return false;
        const QDeadlineTimer deadline(patienceMs);
        while (pair.target.read("a") != pair.source.read("a") && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        isInTime = pair.target.read("a") == pair.source.read("a");
        QMetaObject::invokeMethod(qApp, interrupt, Qt::BlockingQueuedConnection);
        return false;
    });
    return isInTime ? std::optional(succeeded) : std::nullopt;
}

} // namespace

/// Whole runs over every kind of location.
class LocationKindsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_ISOLATION(); }
    void init() { Sandbox::reset(); }

    void backupAndRestore_data()
    {
        addSideRows(Site::kinds() + ServedSite::otherMakes() + ServedSite::otherSettings());
    }
    void backupAndRestore();
    void copiesAreNoMoreReadableThanTheirOrigins_data() { addSideRows({"local", "drive", "sshd"}); }
    void copiesAreNoMoreReadableThanTheirOrigins();
    void sync_data()
    {
        addKindRows(Site::kinds() + ServedSite::otherMakes() + ServedSite::otherSettings());
    }
    void sync();
    void manyFilesInOneFolder_data();
    void manyFilesInOneFolder();
    void serverThatTakesFewConnectionsServesTheRun_data();
    void serverThatTakesFewConnectionsServesTheRun();
    void connectionsClosedWhileIdleAreMadeAgain_data();
    void connectionsClosedWhileIdleAreMadeAgain();
    void fullServerDiskFailsOnlyTheFileThatDoesNotFit_data();
    void fullServerDiskFailsOnlyTheFileThatDoesNotFit();
    void nameStoredOtherwiseFailsOnlyItsFile_data();
    void nameStoredOtherwiseFailsOnlyItsFile();
    void killedServerLosesNothing_data();
    void killedServerLosesNothing();
    void stopInMidCopyStillSavesTheHistory_data() { addSideRows(ServedSite::kinds()); }
    void stopInMidCopyStillSavesTheHistory();
    void killWithCopiesInFlightLeavesOnlyPartialCopies();
    void lineEndInANameFailsOnlyThatFile();
    void newerEditWinsOnAServerOnLocalTime_data();
    void newerEditWinsOnAServerOnLocalTime();
    void serverOfFewFactsComparesByWhatItGives_data();
    void serverOfFewFactsComparesByWhatItGives();
    void logExplainsAChangedHostKey();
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

void LocationKindsTest::manyFilesInOneFolder_data()
{
    addKindRows(ServedSite::otherMakes());
}

// More than some servers list at once, and more than fit in one reply of others. The second run
// lists the Target.
void LocationKindsTest::manyFilesInOneFolder()
{
    QFETCH(QString, kind);
    Tree tree;
    for (int index = 0; index < 3000; ++index)
        tree.insert(QString("many/%1").arg(index), {});
    Pair pair(TaskInfo::BackupTask, tree);
    const auto site = ServedSite::make(kind, pair.target.path());
    pair.task.setTargetInfo(site->info());
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), tree);
    QVERIFY2(runFindsNothingToDo(pair), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), tree);
}

void LocationKindsTest::serverThatTakesFewConnectionsServesTheRun_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::addColumn<int>("connections");
    const std::pair<const char *, TestServer::Kind> kinds[] = {
        {"vsftpd", TestServer::Vsftpd},
        {"proftpd", TestServer::Proftpd},
        {"proftpd-sftp", TestServer::ProftpdSftp},
        {"pure-ftpd", TestServer::PureFtpd},
    };
    for (const auto &[name, kind] : kinds) {
        for (const int connections : {1, 2})
            QTest::addRow("%s, %d", name, connections) << kind << connections;
    }
}

// The copies that go beside the run need connections of their own, which the server may refuse.
void LocationKindsTest::serverThatTakesFewConnectionsServesTheRun()
{
    QFETCH(TestServer::Kind, kind);
    QFETCH(int, connections);
    const TestServer server(kind, {}, {.connectionsPerAddress = connections});
    Tree tree = {{"big", randomBytes(20'000'000)}};
    for (int index = 0; index < 20; ++index)
        tree.insert(QString("file%1").arg(index), randomBytes(index * 1000));
    Pair pair(TaskInfo::BackupTask, tree);
    pair.task.setTargetInfo(server.info(pair.target.path()));
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), tree);

    for (const auto &[name, contents] : tree.asKeyValueRange())
        pair.source.remove(name);
    QVERIFY2(pair.restore(Target, 0, Source), qPrintable(pair.log()));
    QCOMPARE(pair.source.tree(), tree);
}

void LocationKindsTest::connectionsClosedWhileIdleAreMadeAgain_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::newRow("vsftpd") << TestServer::Vsftpd;
    QTest::newRow("proftpd") << TestServer::Proftpd;
    QTest::newRow("proftpd-sftp") << TestServer::ProftpdSftp;
    QTest::newRow("dropbear") << TestServer::Dropbear;
}

// A run's connections wait for each other, as for a large copy on another connection.
void LocationKindsTest::connectionsClosedWhileIdleAreMadeAgain()
{
    QFETCH(TestServer::Kind, kind);
    constexpr int idleSeconds = 2;
    const TestServer server(kind, {}, {.idleSeconds = idleSeconds});
    Tree tree;
    for (int index = 0; index < 20; ++index)
        tree.insert(QString("file%1").arg(index), randomBytes(index * 1000));
    Pair pair(TaskInfo::BackupTask, tree);
    pair.task.setTargetInfo(server.info(pair.target.path()));
    bool hasWaited = false;
    pair.fault = [&](const Call &call) {
        if (call.side == Target && call.name == "renameFile" && tree.contains(call.path)
            && !std::exchange(hasWaited, true))
            QThread::sleep(idleSeconds + 1);
        return false;
    };
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QVERIFY(hasWaited);
    QCOMPARE(pair.target.tree(), tree);
}

void LocationKindsTest::fullServerDiskFailsOnlyTheFileThatDoesNotFit_data()
{
    addKindRows(QStringList{"sshd", "vsftpd", "pyftpdlib"} + ServedSite::otherMakes());
}

// One copy at a time, so that no other is under way while the disk is full.
void LocationKindsTest::fullServerDiskFailsOnlyTheFileThatDoesNotFit()
{
    QFETCH(QString, kind);
    const Tree fits = {{"a", "one"}, {"z", "two"}};
    Tree tree = fits;
    tree.insert("big", randomBytes(1'000'000));
    Pair pair(TaskInfo::BackupTask, tree);
    pair.transfers = 1;
    const MemoryDisk disk(pair.target.path(), 512 * 1024);
    const auto site = ServedSite::make(kind, pair.target.path());
    pair.task.setTargetInfo(site->info());

    QVERIFY(!pair.run());
    // The server's words for it, whatever they are; an FTP server's come with the code of its
    // reply.
    const QRegularExpression failures(R"(^\*\*\* Failed to copy file: (.*?) \((.+)\)\r?$)",
                                      QRegularExpression::MultilineOption);
    const bool isFtp = site->info().getType() == ConnectionInfo::FtpConnection;
    QStringList failed;
    for (const auto &match : failures.globalMatch(pair.log())) {
        failed.append(match.captured(1));
        QVERIFY2(!isFtp || QRegularExpression(R"(^[45]\d\d )").match(match.captured(2)).hasMatch(),
                 qPrintable(pair.log()));
    }
    QVERIFY2(failed == QStringList{"/big"}, qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), fits);
    QCOMPARE(pair.partialCopies(Target), {});

    pair.source.remove("big");
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), fits);
}

void LocationKindsTest::nameStoredOtherwiseFailsOnlyItsFile_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::addColumn<TaskInfo::Type>("type");
    QTest::newRow("pyftpdlib, Backup") << TestServer::RenamingFtp << TaskInfo::BackupTask;
    QTest::newRow("pyftpdlib, Sync") << TestServer::RenamingFtp << TaskInfo::SyncTask;
    QTest::newRow("pure-ftpd, Backup") << TestServer::PureFtpd << TaskInfo::BackupTask;
    QTest::newRow("pure-ftpd, Sync") << TestServer::PureFtpd << TaskInfo::SyncTask;
}

// The server stores a name that ends in a blank under another name, and refuses a backslash. What
// the others leave behind is not the user's, and a Sync's own files on the server stay as they are.
void LocationKindsTest::nameStoredOtherwiseFailsOnlyItsFile()
{
    QFETCH(TestServer::Kind, kind);
    QFETCH(TaskInfo::Type, type);
    const TestServer server(kind);
    const QStringList failing = {"trailing.txt ", " both dir /c", "back\\slash"};
    const Tree kept = {{"a", "one"}, {"in/b", "two"}};
    const Tree theirs = type == TaskInfo::SyncTask ? Tree{{"trailing.txt", "theirs"}} : Tree{};
    Tree mine = kept;
    for (const QString &name : failing)
        mine.insert(name, name.toUtf8());
    Pair pair(type, mine, theirs);
    pair.task.setTargetInfo(server.info(pair.target.path()));
    pair.task.setTargetVersioning(true);
    Tree expected = kept;
    expected.insert(theirs);
    Tree local = mine;
    local.insert(theirs);

    for (int run = 0; run < 3; ++run) {
        QVERIFY(!pair.run());
        const QString log = pair.log();
        for (const char *reason : {"553 Prohibited file name", "under another name"})
            QVERIFY2(log.contains(reason), qPrintable(log));
        QCOMPARE(pair.target.tree(), expected);
        QCOMPARE(pair.source.tree(), local);
        QCOMPARE(pair.versions(Target), {});
        QCOMPARE(pair.versions(Source), {});
        const FileNode history = pair.history(Target);
        QCOMPARE(history.indexOfFile(u"trailing.txt_"), -1);
        QCOMPARE(history.indexOfDir(u" both dir_"), -1);
        // Only the files that failed are copied again.
        QStringList copied;
        for (const auto &match : QRegularExpression("Copying: /(.*) to: ").globalMatch(log))
            copied.append(match.captured(1));
        if (run == 0) {
            for (const char *name : {"/trailing.txt ", "/ both dir ", "/back\\slash"})
                QVERIFY2(log.contains(name), qPrintable(log));
        } else {
            for (const QString &name : copied)
                QVERIFY2(failing.contains(name), qPrintable(log));
        }
    }
}

void LocationKindsTest::killedServerLosesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Side>("side");
    QTest::addColumn<int>("transfers");
    // For the servers of other makes, only with the copies that go beside the run.
    for (const QString &kind : ServedSite::kinds() + ServedSite::otherMakes()) {
        for (const Side side : bothSides) {
            for (const int transfers : {1, IConnection::serverTransfers}) {
                if (transfers == 1 && ServedSite::otherMakes().contains(kind))
                    continue;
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
        // A copy that is still in flight while the server restarts tries again at once. The wait
        // between tries outlasts a restart on a loaded machine, so that "at once" holds for it.
        Settings::reconnectDelay.setValue(isBackAtOnce ? 5 : 0);

        const auto interrupted = runInterrupted(pair, [&] {
            site->killServer();
            if (isBackAtOnce)
                site->startServer();
        });
        QVERIFY2(interrupted, qPrintable("The copy was not interrupted in time.\n" + pair.log()));
        const bool succeeded = *interrupted;
        // Copies from afar to the disk go through batches, whose copies the run's thread makes
        // again, like those of the transfers.
        QVERIFY2(succeeded == (isBackAtOnce && (transfers > 1 || side == Source)),
                 qPrintable(pair.log()));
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

    const auto interrupted = runInterrupted(pair, [&] { pair.stop(); });
    QVERIFY2(interrupted, qPrintable("The copy was not interrupted in time.\n" + pair.log()));
    QVERIFY(!*interrupted);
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

void LocationKindsTest::newerEditWinsOnAServerOnLocalTime_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<Side>("newer");
    // East of UTC the server's dates look later than they are, west of it earlier.
    QTest::newRow("east, local edit newer") << "Asia/Tokyo" << Source;
    QTest::newRow("west, server edit newer") << "America/New_York" << Target;
}

// The first run to a server whose dates are on its own clock compares them before it has
// uploaded anything that would show which clock that is.
void LocationKindsTest::newerEditWinsOnAServerOnLocalTime()
{
    QFETCH(QString, zone);
    QFETCH(Side, newer);
    const TestServer server(TestServer::VsftpdLocalTime, zone);
    Pair pair(TaskInfo::SyncTask, {{"a", "local edit"}}, {{"a", "server edit"}});
    pair.task.setTargetInfo(server.info(pair.target.path()));
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    pair.task.setSourceVersioning(true);
    pair.task.setTargetVersioning(true);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pair[newer].setDate("a", now.addSecs(-60));
    pair[opposite(newer)].setDate("a", now.addSecs(-11 * 60));
    const QByteArray edit = pair[newer].read("a");
    const QByteArray older = pair[opposite(newer)].read("a");

    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.source.tree(), Tree({{"a", edit}}));
    QCOMPARE(pair.target.tree(), Tree({{"a", edit}}));
    QCOMPARE(pair.versions(opposite(newer)), {Tree({{"a", older}})});

    // The date of the history that the last run put there tells the clock, at no cost.
    QStringList learnings;
    pair.fault = [&](const Call &call) {
        if (call.name == "learnClock")
            learnings.append(call.path);
        return false;
    };
    QVERIFY2(runFindsNothingToDo(pair), qPrintable(pair.log()));
    QCOMPARE(learnings, QStringList());
}

void LocationKindsTest::serverOfFewFactsComparesByWhatItGives_data()
{
    QTest::addColumn<TestServer::Kind>("server");
    QTest::addColumn<bool>("hasDates");
    QTest::newRow("listings to the minute") << TestServer::PlainFtp << true;
    QTest::newRow("no dates") << TestServer::UndatedFtp << false;
}

// Without MLST and MDTM, the listings give dates to the minute, or none that can be read.
void LocationKindsTest::serverOfFewFactsComparesByWhatItGives()
{
    QFETCH(TestServer::Kind, server);
    QFETCH(bool, hasDates);
    const TestServer testServer(server);
    Pair pair(TaskInfo::SyncTask, {{"a", "one"}, {"b", "two"}});
    pair.task.setTargetInfo(testServer.info(pair.target.path()));
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    pair.task.setTargetVersioning(true);
    const QString undated = "The Target gives no dates for its files";
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.tree(), pair.source.tree());
    QVERIFY2(runFindsNothingToDo(pair), qPrintable(pair.log()));
    QCOMPARE(pair.log().count(undated), hasDates ? 0 : 1);

    pair.source.write("a", "edited");
    QVERIFY2(pair.run(), qPrintable(pair.log()));
    QCOMPARE(pair.target.read("a"), "edited");

    // Both edited, the Source's ten minutes later: only dates can tell.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pair.source.write("b", "source edit");
    pair.source.setDate("b", now.addSecs(-60));
    pair.target.write("b", "target's");
    pair.target.setDate("b", now.addSecs(-11 * 60));
    QCOMPARE(pair.run(), hasDates);
    QCOMPARE(pair.source.read("b"), "source edit");
    QCOMPARE(pair.target.read("b"), hasDates ? "source edit" : "target's");
}

int main(int argc, char **argv)
{
    return runTest<LocationKindsTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "LocationKindsTest.moc"
