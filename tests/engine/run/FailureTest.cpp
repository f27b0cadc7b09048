#include "engine/Reserved.h"
#include "platform/Settings.h"
#include "tests/engine/support/Pair.h"
#include "tests/support/LateFullDisk.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/Patience.h"
#include "tests/support/ReadOnlyMount.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statvfs.h>

#include <csignal>
#include <mutex>
#include <thread>

using enum Side;

namespace {

/// While set, the calls below return at once, as they do on a disk in memory.
std::atomic<bool> isDiskInMemory = false;

using Flush = int (*)(int descriptor);

/// The C library's function of that name.
Flush libraryFlush(const char *name)
{
    return reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name));
}

/// Calls the C library's function, unless the disk is taken to be in memory.
int waitForTheDisk(Flush flush, int descriptor)
{
    if (isDiskInMemory)
        return ::fcntl(descriptor, F_GETFD) < 0 ? -1 : 0;
    return flush(descriptor);
}

/// Whether the run has written into a partial copy on the Target.
bool hasBegunACopy(const Pair &pair)
{
    return std::ranges::any_of(pair.partialCopies(Side::Target), [&](const QString &name) {
        return QFileInfo(pair.target.path(name)).size() > 0;
    });
}

qint64 freeBlocks(const QString &path)
{
    struct statvfs status = {};
    return ::statvfs(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.f_bavail)
                                                                        : -1;
}

/// What goes wrong at the n-th call of a run.
enum class Trouble {
    CallFailsOnce,
    CallKeepsFailing, ///< The same call on the same path, so its retry too.
    SideIsLost,
    RunDies, ///< No later call reaches either side, as after a kill.
    UserStops,
};

/// A call as a run of the task makes it again. The names of partial copies differ with the task
/// and with the slot that a copy gets, and those of versioning folders with the time of the run.
Call recurring(Call call, const QString &taskId)
{
    const QString versions = Reserved::versioningFolder + '/';
    if (Reserved::isPartialCopyOf(call.path, taskId)) {
        call.path = "partial copy";
    } else if (call.path.startsWith(versions)) {
        const qsizetype stampEnd = call.path.indexOf('/', versions.size());
        call.path = versions + "stamp" + (stampEnd < 0 ? QString() : call.path.mid(stampEnd));
    }
    return call;
}

/// Notes each call as it comes, from the run's thread and from those that move copies beside it.
std::function<bool(const Call &)> noting(QList<Call> &calls, const QString &taskId)
{
    return [&calls, taskId, mutex = std::make_shared<std::mutex>()](const Call &call) {
        const std::scoped_lock lock(*mutex);
        calls.append(recurring(call, taskId));
        return false;
    };
}

/// Makes trouble from the n-th of `calls` as it comes again, whichever thread makes it, and tells
/// in `hit` which call that was.
std::function<bool(const Call &)> troubleAt(const QList<Call> &calls, qsizetype n, Trouble trouble,
                                            Pair &pair, std::optional<Call> &hit)
{
    const Call at = calls[n];
    const qsizetype nth = std::count(calls.cbegin(), calls.cbegin() + n + 1, at);
    return [=, &pair, &hit, taskId = pair.task.id(), count = qsizetype(0),
            mutex = std::make_shared<std::mutex>()](const Call &call) mutable {
        const std::scoped_lock lock(*mutex);
        const bool isNth = !hit && recurring(call, taskId) == at && ++count == nth;
        if (isNth)
            hit = call;
        if (!hit)
            return false;
        switch (trouble) {
        case Trouble::CallFailsOnce:
            return isNth;
        case Trouble::CallKeepsFailing:
            return call == hit;
        case Trouble::SideIsLost:
            return call.side == hit->side;
        case Trouble::RunDies:
            return true;
        case Trouble::UserStops:
            pair.stop();
        }
        return false;
    };
}

/// What a run meets that follows one that set the scene. The other side is the Target of a Sync
/// and the Source of a Backup.
struct Scene
{
    Tree before;
    QStringList sourceRemovals;
    Tree sourceEdits;
    Tree otherEdits;
    Tree after;
    /// What the Target keeps of `before` in its versioning folder in the end.
    QStringList replaced;
};

/// Whether each file is one of the two versions that its path may have.
bool isWhole(const Tree &tree, const Tree &before, const Tree &after)
{
    return std::all_of(tree.keyValueBegin(), tree.keyValueEnd(), [&](const auto &entry) {
        return entry.second == before.value(entry.first, "none")
               || entry.second == after.value(entry.first, "none") || entry.first.endsWith('/');
    });
}

} // namespace

// The runs that this program makes in its own process call these in place of the C library's.
extern "C" Q_DECL_EXPORT int syncfs(int descriptor)
{
    static const Flush flush = libraryFlush("syncfs");
    return waitForTheDisk(flush, descriptor);
}

extern "C" Q_DECL_EXPORT int fsync(int descriptor)
{
    static const Flush flush = libraryFlush("fsync");
    return waitForTheDisk(flush, descriptor);
}

extern "C" Q_DECL_EXPORT int fdatasync(int descriptor)
{
    static const Flush flush = libraryFlush("fdatasync");
    return waitForTheDisk(flush, descriptor);
}

/// No failure may lose or tear a file, or end as a success.
class FailureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { m_temporaryDisk.reset(); }

    void troubleAtAnyCall_data();
    void troubleAtAnyCall();
    void unlistableFolderKeepsItsCopy();
    void folderThatTheWalkListsAheadFailsAsItsOwn_data();
    void folderThatTheWalkListsAheadFailsAsItsOwn();
    void walkListsAheadOnlyWhatItWalks();
    void stopWhileTheWalkListsAheadEndsTheRun();
    void fileEditedAfterTheScanStays();
    void fileEditedWhileItIsCopiedIsNotTorn();
    void tasksThatShareALocationDoNotMixTheirCopies();
    void oldFileThatCannotBePutBackIsStillOwed();
    void historyIsReplacedOnlyWhenBothAreUploaded();
    void historyJustSentIsLookedForOnlyAfterAnAttempt();
    void historyFoundIsRemovedWithoutALook();
    void sourceThatCannotHoldItsHistoryLeavesTheTargetsAlone();
    void sideThatCannotBeWrittenFailsTheRunAtOnce_data();
    void sideThatCannotBeWrittenFailsTheRunAtOnce();
    void pendingHistoryIsAdoptedOnlyWhenItBelongs();
    void nothingIsPrunedBeforeTheOneFlush();
    void damagedHistoryCountsAsNone();
    void reconnectingFollowsTheSettings();
    void originThatDoesNotAnswerHasNotLostTheFile();
    void fullDiskKeepsTheOldFileAndTheHistory();
    void historyCutShortInTheTemporaryFolderIsNotSaved();
    void emptyMountPointIsNotTakenForTheDrive();
    void signalInMidCopyTearsNothing_data();
    void signalInMidCopyTearsNothing();
    void secondRunOfATaskRefusesAtOnce();

private:
    std::optional<MemoryDisk> m_temporaryDisk;
};

// Thousands of runs each wait for the disk, which takes no time in memory.
void FailureTest::initTestCase()
{
    if (Sandbox::isIsolated())
        m_temporaryDisk.emplace(QDir::tempPath(), 1 << 30);
}

void FailureTest::troubleAtAnyCall_data()
{
    QTest::addColumn<TaskInfo::Type>("type");
    QTest::addColumn<TaskInfo::ConflictMode>("mode");
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<bool>("isServed");

    const std::pair<const char *, Trouble> troubles[] = {
        {"a call fails once", Trouble::CallFailsOnce},
        {"a call keeps failing", Trouble::CallKeepsFailing},
        {"a side is lost", Trouble::SideIsLost},
        {"the run dies", Trouble::RunDies},
        {"the user stops", Trouble::UserStops}};
    struct Kind
    {
        const char *name;
        TaskInfo::Type type;
        TaskInfo::ConflictMode mode;
    };
    const Kind kinds[] = {{"Backup", TaskInfo::BackupTask, TaskInfo::ConflictSource},
                          {"Source wins", TaskInfo::SyncTask, TaskInfo::ConflictSource},
                          {"Target wins", TaskInfo::SyncTask, TaskInfo::ConflictTarget}};
    size_t turn = 0;
    for (const auto &[name, trouble] : troubles) {
        for (const Kind &kind : kinds)
            QTest::addRow("%s, %s", kind.name, name) << kind.type << kind.mode << trouble << false;
        // Each trouble meets the copies that move beside the run once, with each kind of task in
        // turn, as a run with a server takes several times as long.
        const Kind &kind = kinds[turn++ % std::size(kinds)];
        QTest::addRow("%s with SFTP, %s", kind.name, name)
            << kind.type << kind.mode << trouble << true;
    }
}

void FailureTest::troubleAtAnyCall()
{
    QFETCH(TaskInfo::Type, type);
    QFETCH(TaskInfo::ConflictMode, mode);
    QFETCH(Trouble, trouble);
    QFETCH(bool, isServed);
    std::optional<TestServer> server;
    if (isServed) {
        REQUIRE_ISOLATION();
        server.emplace(TestServer::Sshd);
    }
    const QByteArray big(20000, 'a');
    const QByteArray bigEdited(20000, 'b');
    const Scene onDisk{
        .before =
            {{"big", big}, {"gone/a", "a"}, {"kind", "file"}, {"same/a", "a"}, {"small", "old"}},
        .sourceRemovals = {"gone", "kind"},
        .sourceEdits = {{"big", bigEdited}, {"kind/a", "a"}},
        .otherEdits = {{"new/a", "only copy"}, {"small", "new"}},
        .after = {{"big", bigEdited},
                  {"kind/a", "a"},
                  {"new/a", "only copy"},
                  {"same/a", "a"},
                  {"small", "new"}},
        .replaced = {"big", "gone/a", "kind"},
    };
    // Each run with a server takes several times as long, so the scene keeps to what meets the
    // copies that move beside the run's thread, four at once and both ways in a Sync: an old
    // version that moves away meanwhile, and new copies to one folder, whose renames leave
    // together.
    const Scene served{
        .before = {{"big", big}, {"small", "old"}},
        .sourceRemovals = {},
        .sourceEdits = {{"big", bigEdited}, {"new/a", "a"}, {"new/b", "b"}},
        .otherEdits = {{"small", "new"}},
        .after = {{"big", bigEdited}, {"new/a", "a"}, {"new/b", "b"}, {"small", "new"}},
        .replaced = {"big"},
    };
    const Scene &scene = server ? served : onDisk;
    const Tree &before = scene.before;
    const Tree &after = scene.after;
    // Each of the thousands of runs would wait for the disk several times, also where no memory
    // disk can be had without root. The runs make the same calls either way, and no power fails.
    isDiskInMemory = true;
    const auto onDiskAgain = qScopeGuard([] { isDiskInMemory = false; });

    // The calls of a run that meets no trouble, each of which the trouble meets in turn as it comes
    // again, wherever it falls among the calls of the other threads.
    QList<Call> calls;
    for (qsizetype n = -1; n < calls.size(); ++n) {
        Pair pair(type, before);
        pair.task.setTargetVersioning(true);
        pair.task.setFastScan(type == TaskInfo::BackupTask ? TaskInfo::FastScanTarget
                                                           : TaskInfo::FastScanNone);
        // Only the run that meets the trouble has copies in flight beside it; the others set the
        // scene and mend it on one connection to each side.
        if (server) {
            pair.task.setTargetInfo(server->info(pair.target.path()));
            pair.transfers = 1;
        }
        QVERIFY(pair.run());
        pair.task.setConflictMode(mode);
        const Folder &other = pair[type == TaskInfo::SyncTask ? Target : Source];
        for (const QString &path : scene.sourceRemovals)
            pair.source.remove(path);
        pair.source.write(scene.sourceEdits);
        other.write(scene.otherEdits);
        // SFTP gives dates in whole seconds, and an edit that keeps the size is seen only in
        // another second than that of the copy.
        if (server)
            other.setDate("small", QDateTime::currentDateTime().addSecs(-60));

        std::optional<Call> hit;
        pair.transfers = server ? IConnection::serverTransfers : 0;
        const bool succeeded = pair.runFailing(n < 0 ? noting(calls, pair.task.id())
                                                     : troubleAt(calls, n, trouble, pair, hit));
        pair.transfers = server ? 1 : 0;
        // The run that lists the calls, or one that went another way and met no trouble.
        if (!hit) {
            QVERIFY2(succeeded, qPrintable(pair.log()));
            continue;
        }
        const QByteArray where =
            QString("Call %1, %2 %3\n%4").arg(n + 1).arg(hit->name, hit->path, pair.log()).toUtf8();
        for (const Side side : bothSides) {
            QVERIFY2(isWhole(pair[side].tree(), before, after), where);
            QVERIFY2(!succeeded || pair[side].tree() == after, where);
        }

        QVERIFY2(pair.run(), where);
        for (const Side side : bothSides) {
            QVERIFY2(pair[side].tree() == after, where);
            QVERIFY2(QDir(pair[side].path()).entryList({"Pellimor_*"}, QDir::Files)
                         == QStringList{Reserved::historyFile},
                     where);
            QVERIFY2(pair.partialCopies(side).isEmpty(), where);
        }
        Tree saved;
        for (QList<Tree> runs = pair.versions(Target); !runs.isEmpty();)
            saved.insert(runs.takeLast());
        for (const QString &path : scene.replaced)
            QVERIFY2(saved.value(path) == before[path], where);
    }
}

void FailureTest::unlistableFolderKeepsItsCopy()
{
    Pair pair(TaskInfo::BackupTask, {{"locked/sub/a", "1"}, {"open/a", "1"}});
    QVERIFY(pair.run());
    pair.source.write({{"locked/sub/a", "2"}, {"open/a", "2"}});
    pair.target.write("locked/stray", "");

    QVERIFY(
        !pair.runFailing([](const Call &call) { return call.is(Source, "infoDir", "locked"); }));
    QVERIFY(pair.log().contains("*** Failed to list directory: /locked\r\n"));
    QCOMPARE(pair.target.tree(),
             Tree({{"locked/stray", ""}, {"locked/sub/a", "1"}, {"open/a", "2"}}));

    QVERIFY(!pair.runFailing([](const Call &call) { return call.is(Source, "infoDir", ""); }));
    QCOMPARE(pair.task.lastError(), "Failed to scan Source files.");
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"locked/sub/a", "2"}, {"open/a", "2"}}));
}

namespace {

/// Whether a call comes from a thread that is not the run's own, such as one that lists ahead.
bool isBesideTheRun()
{
    return !qobject_cast<TaskProcessor *>(QThread::currentThread());
}

constexpr int manyFolderCount = 40;

QString manyFolderName(int index)
{
    return QString("folder%1").arg(index, 2, 10, QChar('0'));
}

/// Folders enough that the walk lists ahead, the last of which, "locked", holds a copy to be kept.
Tree manyFolders(const QByteArray &contents)
{
    Tree tree{{"locked/sub/a", contents}};
    for (int i = 0; i < manyFolderCount; ++i)
        tree.insert(manyFolderName(i) + "/a", contents);
    return tree;
}

/// Holds each listing of a folder by the run's own thread until `ahead` is set, as a listing ahead
/// of the walk sets it. The walk lists folders itself only where those threads are slower, and
/// they list them in the walk's order, so they come to the last folder first.
void awaitAhead(const Call &call, const std::atomic<bool> &ahead)
{
    if (isBesideTheRun() || call.name != "infoDir" || call.path.isEmpty())
        return;
    const QDeadlineTimer deadline(patienceMs);
    while (!ahead && !deadline.hasExpired())
        QThread::yieldCurrentThread();
}

} // namespace

void FailureTest::folderThatTheWalkListsAheadFailsAsItsOwn_data()
{
    QTest::addColumn<bool>("failsBesideTheRunOnly");
    QTest::newRow("listed again by the run") << true;
    QTest::newRow("failing in every thread") << false;
}

// A listing that fails ahead of the walk is made again by the walk, which reports a failure as it
// would its own, once, and never takes the folder for empty.
void FailureTest::folderThatTheWalkListsAheadFailsAsItsOwn()
{
    QFETCH(bool, failsBesideTheRunOnly);
    Pair pair(TaskInfo::BackupTask, manyFolders("1"));
    QVERIFY(pair.run());
    pair.source.write(manyFolders("2"));
    pair.target.write("locked/stray", "");

    std::atomic<bool> failedAhead = false;
    std::atomic<int> failures = 0;
    pair.faultsTakeTurns = false;
    const bool succeeded = pair.runFailing([&](const Call &call) {
        awaitAhead(call, failedAhead);
        if (!call.is(Source, "infoDir", "locked") || (failsBesideTheRunOnly && !isBesideTheRun()))
            return false;
        if (isBesideTheRun())
            failedAhead = true;
        ++failures;
        return true;
    });
    QVERIFY(failedAhead);
    QCOMPARE(failures, failsBesideTheRunOnly ? 1 : 2);
    QCOMPARE(succeeded, failsBesideTheRunOnly);
    const QString failure = "*** Failed to list directory: /locked\r\n";
    QCOMPARE(pair.log().count("*** Failed to list directory"), failsBesideTheRunOnly ? 0 : 1);
    QCOMPARE(pair.log().contains(failure), !failsBesideTheRunOnly);
    Tree expected = manyFolders("2");
    if (!failsBesideTheRunOnly)
        expected.insert({{"locked/stray", ""}, {"locked/sub/a", "1"}});
    QCOMPARE(pair.target.tree(), expected);
}

// A listing clears what a move that was cut off has left, so the walk lists nothing ahead that it
// would not list itself: no folder that a filter names, and nothing of its own.
void FailureTest::walkListsAheadOnlyWhatItWalks()
{
    Tree tree = manyFolders("1");
    tree.insert({{"skipped/sub/a", "1"}, {Reserved::versioningFolder + "/old/a", "1"}});
    Pair pair(TaskInfo::BackupTask, tree);
    pair.task.setFilters({"/skipped"});
    QVERIFY(pair.run());

    QStringList listedAhead;
    std::mutex mutex;
    std::atomic<bool> hasListedAhead = false;
    pair.faultsTakeTurns = false;
    QVERIFY(pair.runFailing([&](const Call &call) {
        awaitAhead(call, hasListedAhead);
        if (call.side == Source && call.name == "infoDir" && isBesideTheRun()) {
            const std::scoped_lock lock(mutex);
            listedAhead.append(call.path);
            hasListedAhead = true;
        }
        return false;
    }));
    QVERIFY(hasListedAhead);
    QStringList walked = {"locked", "locked/sub"};
    for (int i = 0; i < manyFolderCount; ++i)
        walked.append(manyFolderName(i));
    for (const QString &path : std::as_const(listedAhead))
        QVERIFY2(walked.contains(path), qPrintable(path));
}

// Stop is pressed while the walk waits for a folder that is being listed ahead of it, and the walk
// ends there.
void FailureTest::stopWhileTheWalkListsAheadEndsTheRun()
{
    Pair pair(TaskInfo::BackupTask, manyFolders("1"));
    QVERIFY(pair.run());
    pair.source.write(manyFolders("2"));

    std::atomic<bool> isListingAhead = false;
    std::atomic<bool> stopped = false;
    pair.faultsTakeTurns = false;
    QVERIFY(!pair.runFailing([&](const Call &call) {
        awaitAhead(call, isListingAhead);
        if (!call.is(Source, "infoDir", "locked") || !isBesideTheRun())
            return false;
        isListingAhead = true;
        const QDeadlineTimer deadline(patienceMs);
        while (pair.subStatus() != "locked" && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        pair.stop();
        stopped = true;
        return false;
    }));
    QVERIFY(stopped);
    QCOMPARE(pair.task.lastError(), "Cancelled by user.");
    QCOMPARE(pair.target.tree(), manyFolders("1"));
}

void FailureTest::fileEditedAfterTheScanStays()
{
    Pair pair(TaskInfo::SyncTask, {{"deleted", "1"}, {"overwritten", "1"}});
    QVERIFY(pair.run());
    pair.source.remove("deleted");
    pair.source.write("overwritten", "2");

    const Tree edits{{"deleted", "3"}, {"overwritten", "3"}};
    pair.task.setDisplayActions(true);
    pair.onWait = [&](TaskProcessor &) { pair.target.write(edits); };
    QVERIFY(!pair.run());
    QCOMPARE(pair.target.tree(), edits);
    QCOMPARE(pair.partialCopies(Target), {});
}

// The copy that saw the edit is thrown away, and the one made again holds the edit whole.
void FailureTest::fileEditedWhileItIsCopiedIsNotTorn()
{
    Pair pair(TaskInfo::BackupTask, {{"a", QByteArray(40000, '1')}}, {{"a", "old"}});
    int reads = 0;
    QVERIFY(pair.runFailing([&](const Call &call) {
        if (call.is(Source, "read", "a") && ++reads == 2)
            pair.source.write("a", QByteArray(40000, '2'));
        return false;
    }));
    QVERIFY(reads > 3);
    QCOMPARE(pair.target.read("a"), QByteArray(40000, '2'));
    QCOMPARE(pair.partialCopies(Target), {});
}

void FailureTest::tasksThatShareALocationDoNotMixTheirCopies()
{
    const Tree both{{"a", QByteArray(40000, 'a')}, {"b", QByteArray(40000, 'b')}};
    Pair first(TaskInfo::SyncTask, {{"a", both["a"]}});
    Pair second(TaskInfo::SyncTask, {{"b", both["b"]}});
    second.task.setTargetInfo({ConnectionInfo::LocalConnection, first.target.path() + '/'});
    second.task.setFilters({"/a"});
    Pair::Rigged<TaskProcessor> secondRun(second);

    // In the middle of its copy, the first run gives the second the time to get in its way.
    const bool succeeded = first.runFailing([&, writes = 0](const Call &call) mutable {
        if (call.side == Target && call.name == "write"
            && Reserved::isPartialCopyOf(call.path, first.task.id()) && ++writes == 2) {
            secondRun.start();
            secondRun.wait(1000);
        } else if (call.name == "flush") {
            secondRun.wait();
        }
        return false;
    });
    QCOMPARE(first.target.tree(), both);
    QVERIFY(succeeded);
    QCOMPARE(second.task.state(), TaskInfo::SuccessState);
}

void FailureTest::oldFileThatCannotBePutBackIsStillOwed()
{
    Pair pair(TaskInfo::SyncTask, {{"a", "old"}, {"b", "old"}});
    QVERIFY(pair.run());
    pair.task.setConflictMode(TaskInfo::ConflictTarget);
    pair.source.write({{"a", "new"}, {"b", "new"}});
    QVERIFY(!pair.runFailing([](const Call &call) { return call.is(Target, "renameFile", "a"); }));
    QVERIFY(!pair.history(Target).file(0)->lastExists());
    QVERIFY(pair.run());
    QCOMPARE(pair.target.tree(), Tree({{"a", "new"}, {"b", "new"}}));
}

void FailureTest::historyIsReplacedOnlyWhenBothAreUploaded()
{
    const auto sourceTakesNoHistory = [](const Call &call) {
        return call.is(Source, "openWrite", Reserved::pendingHistoryFile);
    };
    for (const TaskInfo::Type type : {TaskInfo::BackupTask, TaskInfo::SyncTask}) {
        Pair pair(type, {{"a", "1"}});
        QVERIFY(!pair.runFailing(sourceTakesNoHistory));
        QCOMPARE(pair.task.lastError(), "Failed to save remote Source history.");
        QVERIFY(!pair.target.exists(Reserved::historyFile));
    }
}

// Each look costs a round trip to a server.
void FailureTest::historyJustSentIsLookedForOnlyAfterAnAttempt()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    QList<Call> calls;
    bool hasRefused = false;
    QVERIFY(pair.runFailing([&](const Call &call) {
        calls.append(call);
        return call.is(Target, "replaceFile", Reserved::historyFile)
               && !std::exchange(hasRefused, true);
    }));
    const auto looksAfterSending = [&](Side side) {
        const auto sent =
            std::ranges::find(calls, Call{side, "openWrite", Reserved::pendingHistoryFile});
        return std::count(sent, calls.end(), Call{side, "fileInfo", Reserved::pendingHistoryFile});
    };
    QCOMPARE(looksAfterSending(Source), 0);
    QCOMPARE(looksAfterSending(Target), 1);
    QCOMPARE(pair.target.read(Reserved::historyFile).isEmpty(), false);
    QVERIFY(!pair.target.exists(Reserved::pendingHistoryFile));
}

void FailureTest::historyFoundIsRemovedWithoutALook()
{
    Pair pair(TaskInfo::BackupTask);
    // The first run finds no history, the second finds one.
    for (const char *name : {"a", "b"}) {
        pair.source.write(name, "1");
        QList<Call> calls;
        QVERIFY(pair.runFailing([&](const Call &call) {
            calls.append(call);
            return false;
        }));
        for (const Side side : bothSides) {
            const auto sent =
                std::ranges::find(calls, Call{side, "openWrite", Reserved::pendingHistoryFile});
            QCOMPARE(std::count(sent, calls.end(), Call{side, "fileInfo", Reserved::historyFile}),
                     0);
        }
        QVERIFY(pair.history(Target).indexOfFile(QString(name)) >= 0);
    }

    // A history that has gone before the removal is no failure.
    pair.source.write("c", "3");
    QVERIFY(pair.runFailing([&](const Call &call) {
        if (call.is(Target, "removeFile", Reserved::historyFile))
            pair.target.remove(Reserved::historyFile);
        return false;
    }));
    QCOMPARE(pair.target.tree(), pair.source.tree());
    QVERIFY(pair.history(Target).indexOfFile(u"c") >= 0);
    QVERIFY(!pair.target.exists(Reserved::pendingHistoryFile));
}

// Had the Target's history moved on alone, the next run would find no step that the two share,
// write over every copy and push the kept versions out.
void FailureTest::sourceThatCannotHoldItsHistoryLeavesTheTargetsAlone()
{
    REQUIRE_ISOLATION();
    Pair pair(TaskInfo::BackupTask);
    const MemoryDisk disk(pair.source.path(), 1 << 20);
    pair.source.write({{"edited", "1"}, {"same", "1"}});
    pair.task.setTargetVersioning(true);
    pair.task.setTargetMaxVersions(3);
    const QString taskFile = pair.saveTask();
    const auto runtask = [&] { return QProcess::execute(Sandbox::program("runtask"), {taskFile}); };
    QCOMPARE(runtask(), 0);
    const QByteArray targetHistory = pair.target.read(Reserved::historyFile);

    pair.source.write("edited", "2");
    QFile filler(pair.source.path("filler"));
    QVERIFY(filler.open(QFile::WriteOnly | QFile::Unbuffered));
    // Room for the run's marker, and none for its history.
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    QVERIFY(filler.resize(filler.size() / block.size() * block.size() - block.size()));
    while (freeBlocks(pair.source.path()) > 1)
        QCOMPARE(filler.write(block), block.size());
    for (int run = 0; run < 2; ++run) {
        QCOMPARE(runtask(), 1);
        QVERIFY(pair.log().contains("Failed to save Source History."));
        QCOMPARE(pair.target.read(Reserved::historyFile), targetHistory);
    }

    filler.remove();
    QCOMPARE(runtask(), 0);
    QVERIFY(!pair.log().contains("/same"));
    QCOMPARE(pair.target.tree(), Tree({{"edited", "2"}, {"same", "1"}}));
    QVERIFY(pair.versions(Target).contains(Tree({{"edited", "1"}})));
}

void FailureTest::sideThatCannotBeWrittenFailsTheRunAtOnce_data()
{
    QTest::addColumn<Side>("side");
    QTest::newRow("Backup from a read-only Source") << Source;
    QTest::newRow("Backup to a read-only Target") << Target;
}

// Were a side to take the run's copies but not its marker, a history that then could not be saved
// would still be trusted by the next fast scan.
void FailureTest::sideThatCannotBeWrittenFailsTheRunAtOnce()
{
    QFETCH(Side, side);
    REQUIRE_ISOLATION();
    Pair pair(TaskInfo::BackupTask, {{"a", "new"}, {"b", "new"}}, {{"a", "old"}});
    pair.task.setFastScan(TaskInfo::FastScanTarget);
    pair.task.setTargetVersioning(true);
    const QString taskFile = pair.saveTask();
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile, "accept"}), 0);
    pair.source.write("a", "newer");
    const PerSide<Tree> before{pair.source.tree(), pair.target.tree()};
    const QByteArray history = pair[side].read(Reserved::historyFile);
    {
        const ReadOnlyMount readOnly(pair[side].path());
        QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 1);
    }
    const QString log = pair.log();
    QVERIFY(log.contains(QString("\r\n*** Failed to write to the %1\r\nActions Failed.\r\n")
                             .arg(side == Source ? "Source" : "Target")));
    QVERIFY(!log.contains("Copying"));
    QCOMPARE(pair.source.tree(), before.source);
    QCOMPARE(pair.target.tree(), before.target);
    QCOMPARE(pair[side].read(Reserved::historyFile), history);

    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);
    QCOMPARE(pair.target.tree(), pair.source.tree());
}

void FailureTest::pendingHistoryIsAdoptedOnlyWhenItBelongs()
{
    // Where the second of three runs dies, and whether its step is then still in the history.
    const std::pair<Call, bool> cases[] = {
        {{Target, "openWrite", Reserved::pendingHistoryFile}, false},
        {{Source, "replaceFile", Reserved::historyFile}, true},
        {{Target, "replaceFile", Reserved::historyFile}, true},
    };
    for (const auto &[last, adopted] : cases) {
        Pair pair(TaskInfo::SyncTask, {{"a", "1"}});
        pair.task.setSourceVersioning(true);
        pair.task.setTargetVersioning(true);
        QVERIFY(pair.run());
        QVERIFY(!pair.runFailing([last = last, dead = false](const Call &call) mutable {
            return dead |= call == last;
        }));
        QVERIFY(pair.run());
        for (const Side side : bothSides)
            QCOMPARE(pair.history(side).snapshotCount(), adopted ? 4 : 3);
    }
}

// The copies wait for one flush together, however many there are, and the end of the actions
// has one of its own.
void FailureTest::nothingIsPrunedBeforeTheOneFlush()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "new"}, {"b", "new"}}, {{"a", "older"}});
    QVERIFY(!pair.runFailing([moved = false](const Call &call) mutable {
        moved |= call.name == "renameFile" && call.path.startsWith(Reserved::versioningFolder);
        return moved && call.is(Target, "flush", "");
    }));
    QCOMPARE(pair.versions(Target), QList<Tree>{Tree({{"a", "older"}})});
    QVERIFY(!pair.target.exists(Reserved::historyFile));

    pair.source.write({{"a", "newest"}, {"b", "newest"}});
    QList<Call> calls;
    QVERIFY(pair.runFailing([&](const Call &call) {
        if (call.side == Target && call.name != "read")
            calls.append(call);
        return false;
    }));
    // The marker, the copies, the end of the actions, and the history.
    const Call flush{Target, "flush", ""};
    QCOMPARE(std::ranges::count(calls, flush), 4);
    const auto copied = std::ranges::find(calls, Call{Target, "renameFile", "a"});
    const auto flushed = std::find(std::make_reverse_iterator(copied), calls.rend(), flush);
    QVERIFY(flushed != calls.rend());
    QVERIFY(std::none_of(flushed.base(), copied, [](const Call &call) {
        return call.name == "write" && Reserved::isIgnored(call.path);
    }));
}

void FailureTest::damagedHistoryCountsAsNone()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    pair.task.setFastScan(TaskInfo::FastScanTarget);
    QVERIFY(pair.run());
    const QByteArray good = pair.target.read(Reserved::historyFile);
    QByteArray wrongChecksum = good;
    wrongChecksum[good.size() - 6] = char(~good[good.size() - 6]);

    for (const QByteArray &damaged :
         {QByteArray(), QByteArray("junk"), good.chopped(20), wrongChecksum}) {
        pair.target.write(Reserved::historyFile, damaged);
        pair.target.remove("a");
        QVERIFY(pair.run());
        QCOMPARE(pair.target.read("a"), "1");
    }
}

// A location that cannot say whether a file is there has not lost it, and the log says which.
void FailureTest::originThatDoesNotAnswerHasNotLostTheFile()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    QVERIFY(!pair.runFailing([](const Call &call) { return call.is(Source, "fileInfo", "a"); }));
    const QString log = pair.log();
    QVERIFY2(log.contains("\r\n*** Failed connection lost: /a\r\n"), qPrintable(log));
    QVERIFY(!log.contains("source not found"));
}

void FailureTest::reconnectingFollowsTheSettings()
{
    int attempts = 0;
    std::atomic<bool> cancelled = false;
    FaultyConnection gone(ConnectionInfo().getConnection(),
                          [&](const QString &call, const QString &) {
                              attempts += call == "connect";
                              return true;
                          });
    const auto attemptsMade = [&] {
        attempts = 0;
        return reconnectWithPolicy(gone, cancelled) ? -1 : attempts;
    };
    Settings::reconnectDelay.setValue(0);
    QCOMPARE(attemptsMade(), 6);
    Settings::autoReconnect.setValue(false);
    QCOMPARE(attemptsMade(), 1);

    Settings::autoReconnect.setValue(true);
    Settings::reconnectDelay.setValue(100000);
    const std::jthread user([&] {
        QThread::msleep(200);
        cancelled = true;
    });
    QVERIFY(attemptsMade() <= 1);
}

void FailureTest::fullDiskKeepsTheOldFileAndTheHistory()
{
    REQUIRE_ISOLATION();
    Pair pair(TaskInfo::BackupTask, {{"a", "old"}});
    const MemoryDisk disk(pair.target.path(), 256 * 1024);
    pair.task.setTargetVersioning(true);
    QVERIFY(pair.run());

    pair.source.write("a", QByteArray(300 * 1024, 'x'));
    QVERIFY(!pair.run());
    // The one file that failed the run, and why.
    QCOMPARE(pair.task.lastError(),
             "Failed to apply actions. Failed to copy file: /a (No space left on device)");

    // Now there is not even room for a history.
    const QByteArray history = pair.target.read(Reserved::historyFile);
    QFile filler(pair.target.path("Pellimor_History/filler"));
    QVERIFY(QDir().mkpath(pair.target.path("Pellimor_History")) && filler.open(QFile::WriteOnly));
    filler.write(pair.source.read("a"));
    QVERIFY(!pair.run());
    QCOMPARE(pair.task.lastError(), "Failed to save remote Target history.");
    QCOMPARE(pair.target.read(Reserved::historyFile), history);
    QCOMPARE(pair.target.tree(), Tree({{"a", "old"}}));
}

void FailureTest::historyCutShortInTheTemporaryFolderIsNotSaved()
{
    REQUIRE_ISOLATION();
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    const Folder temporary;
    const LateFullDisk disk(temporary.path(), "_Source.dat.gz");
    const QByteArray ownTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    const auto comeBack = qScopeGuard([&] { qputenv("TMPDIR", ownTemporary); });

    QVERIFY(!pair.run());
    QCOMPARE(pair.task.lastError(), "Failed to save local Source history.");
    for (const Side side : bothSides)
        QVERIFY(!pair[side].exists(Reserved::historyFile));
}

// A history that was left there would make the next Sync delete all that it names.
void FailureTest::emptyMountPointIsNotTakenForTheDrive()
{
    REQUIRE_ISOLATION();
    Pair pair(TaskInfo::SyncTask, {{"a", "1"}});
    std::optional<MemoryDisk> drive(std::in_place, pair.target.path(), 1 << 20);
    QVERIFY(pair.run());

    pair.task.setDisplayActions(true);
    pair.onWait = [&](TaskProcessor &) { drive.reset(); };
    const bool succeeded = pair.run();
    QVERIFY(pair.run());
    QCOMPARE(pair.source.tree(), Tree({{"a", "1"}}));
    QVERIFY(!succeeded);
}

void FailureTest::signalInMidCopyTearsNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("killed") << SIGKILL;
    QTest::newRow("interrupted") << SIGINT;
}

void FailureTest::signalInMidCopyTearsNothing()
{
    QFETCH(int, signal);
    Pair pair(TaskInfo::SyncTask, {{"a", "old"}});
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    const QString taskFile = pair.saveTask();
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);

    // All holes, and too long to be copied before the signal comes.
    QVERIFY(QFile::resize(pair.source.path("a"), qint64(1) << 40));
    QProcess runtask;
    runtask.start(Sandbox::program("runtask"), {taskFile});
    QTRY_VERIFY_WITH_TIMEOUT(hasBegunACopy(pair), patienceMs);
    QCOMPARE(::kill(runtask.processId(), signal), 0);
    QVERIFY(runtask.waitForFinished());
    QCOMPARE(runtask.exitCode(), signal == SIGINT ? 1 : SIGKILL);
    QCOMPARE(pair.target.tree(), Tree({{"a", "old"}}));
    QCOMPARE(pair.partialCopies(Target).size(), signal == SIGKILL ? 1 : 0);

    pair.source.write("a", "new");
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);
    for (const Side side : bothSides)
        QCOMPARE(pair[side].tree(), Tree({{"a", "new"}}));
    QCOMPARE(pair.partialCopies(Target), {});
}

void FailureTest::secondRunOfATaskRefusesAtOnce()
{
    Pair pair(TaskInfo::SyncTask, {{"a", "old"}});
    pair.task.setConflictMode(TaskInfo::ConflictNewest);
    const QString taskFile = pair.saveTask();
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);

    QVERIFY(QFile::resize(pair.source.path("a"), qint64(1) << 40));
    QProcess first;
    first.start(Sandbox::program("runtask"), {taskFile});
    QTRY_VERIFY_WITH_TIMEOUT(hasBegunACopy(pair), patienceMs);
    // The first run holds still in the middle of its copy, which leaves a second one all the time
    // that it needs to finish a copy of its own.
    QCOMPARE(::kill(first.processId(), SIGSTOP), 0);
    pair.source.write("a", "new");
    QProcess second;
    second.start(Sandbox::program("runtask"), {taskFile});
    QVERIFY(second.waitForFinished());
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("The task is already running."));

    QCOMPARE(::kill(first.processId(), SIGCONT), 0);
    // The edit came in the middle of the first run's copy, which that run then made once more.
    QVERIFY(first.waitForFinished());
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(pair.target.tree(), Tree({{"a", "new"}}));
    QCOMPARE(QProcess::execute(Sandbox::program("runtask"), {taskFile}), 0);
    for (const Side side : bothSides)
        QCOMPARE(pair[side].tree(), Tree({{"a", "new"}}));
    QCOMPARE(pair.partialCopies(Target), {});
}

int main(int argc, char **argv)
{
    return runTest<FailureTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "FailureTest.moc"
