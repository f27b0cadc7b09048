#include "engine/Reserved.h"
#include "engine/run/RealtimeProcessor.h"
#include "tests/engine/support/Pair.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/Permissions.h"
#include "tests/support/TestMain.h"

#include <QScopeGuard>

#include <sched.h>
#include <unistd.h>

using namespace std::chrono_literals;
using enum Side;

namespace {

constexpr auto settleTime = 100ms;
constexpr int patience = 60000;
constexpr char watchLimitFile[] = "/proc/sys/user/max_inotify_watches";

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QFile::WriteOnly | QFile::Unbuffered) && file.write(contents) > 0;
}

/// In a user namespace the limit on watches is the program's own.
bool enterUserNamespace()
{
    const QByteArray user = "0 " + QByteArray::number(geteuid()) + " 1";
    const QByteArray group = "0 " + QByteArray::number(getegid()) + " 1";
    return ::unshare(CLONE_NEWUSER) == 0 && writeFile("/proc/self/setgroups", "deny")
           && writeFile("/proc/self/uid_map", user) && writeFile("/proc/self/gid_map", group);
}

bool hasOwnWatchLimit = false;

/// Each cycle connects to the Source anew in the run's own thread; its copies connect in threads
/// of their own.
bool startsACycle(const Call &call)
{
    return call.is(Source, "connect", "")
           && dynamic_cast<TaskProcessor *>(QThread::currentThread());
}

/// A running real-time task that notes what each of its cycles lists in the Source.
class Watch
{
public:
    explicit Watch(Pair &pair, std::function<bool(const Call &)> fault = {},
                   std::chrono::milliseconds settle = settleTime)
        : m_processor(pair, settle)
    {
        pair.fault = [this, fault](const Call &call) {
            {
                const QMutexLocker lock(&m_mutex);
                if (startsACycle(call))
                    m_cycles.append(QStringList());
                if (call.side == Source && call.name == "infoDir"
                    && !call.path.startsWith("Pellimor_"))
                    m_cycles.last().append(call.path);
            }
            return fault && fault(call);
        };
        m_processor.start();
    }

    QList<QStringList> cycles() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_cycles;
    }

    /// Waits until that many cycles are over.
    [[nodiscard]] bool finishes(int count) const
    {
        return QTest::qWaitFor(
            [&] { return cycles().size() >= count && m_processor.status() == "Monitoring files."; },
            patience);
    }

    TaskProcessor *operator->() { return &m_processor; }

private:
    mutable QMutex m_mutex;
    QList<QStringList> m_cycles;
    Pair::Rigged<RealtimeProcessor> m_processor;
};

/// Makes changes in the first cycle, once its copies are in place, so that they are one burst
/// however slow the machine is.
std::function<bool(const Call &)> duringFirstCycle(std::function<void()> change)
{
    return [change, hasCopied = std::make_shared<bool>(),
            done = std::make_shared<bool>()](const Call &call) {
        *hasCopied |= call.side == Target && call.name == "renameFile";
        if (call.name == "flush" && *hasCopied && !std::exchange(*done, true))
            change();
        return false;
    };
}

} // namespace

class RealtimeTest : public QObject
{
    Q_OBJECT

private slots:
    void burstGivesOneCycleOfTheChangedFolders();
    void idleWatchDoesNothing();
    void cycleWaitsForTheWholeSettleTime();
    void newMovedAndReplacedFoldersArriveWhole();
    void changeInAFolderThatTheHistoryLacksArrives();
    void cycleWithoutWorkForgetsNothing();
    void deletionInAFolderThatStaysArrives();
    void folderThatOpensLaterIsWatched();
    void overflowGivesAFullWalk();
    void failedCycleIsReportedAndFollowedByAFullWalk();
    void stopThatLeavesWorkUndoneIsNoSuccess_data();
    void stopThatLeavesWorkUndoneIsNoSuccess();
    void sourceThatCannotBeWatchedEndsTheRun();
    void treeBeyondTheWatchLimitEndsTheRun();
    void unmountedSourceIsNotMirrored();
};

void RealtimeTest::burstGivesOneCycleOfTheChangedFolders()
{
    Pair pair(TaskInfo::BackupTask, {{"a/b/file", "1"}, {"c/file", "1"}, {"quiet/file", "1"}});
    Watch watch(pair, duringFirstCycle([&] {
                    pair.source.write({{"a/b/file", "2"}, {"a/b/new", "2"}});
                    pair.source.remove("c/file");
                }));
    QVERIFY(watch.finishes(2));
    QCOMPARE(watch.cycles().mid(1), QList<QStringList>{QStringList({"a/b", "c"})});
    QCOMPARE(pair.target.tree(), pair.source.tree());
    QCOMPARE(pair.task.state(), TaskInfo::RunningState);

    watch->cancel();
    QVERIFY(watch->wait(patience));
    QCOMPARE(pair.task.state(), TaskInfo::SuccessState);
}

void RealtimeTest::idleWatchDoesNothing()
{
    Pair pair(TaskInfo::BackupTask, {{"a/file", "1"}});
    Watch watch(pair);
    QVERIFY(watch.finishes(1));
    QCOMPARE(pair.source.tree(), pair.target.tree());
    pair.source.write("Pellimor_History/a", "");

    const std::clock_t before = std::clock();
    QThread::msleep(10 * settleTime.count());
    QVERIFY(std::clock() - before < CLOCKS_PER_SEC / 10);
    QCOMPARE(watch.cycles().size(), 1);
}

// A timer that may fire early does so in about every second wait, so that some of the bursts show
// it.
void RealtimeTest::cycleWaitsForTheWholeSettleTime()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto settle = 300ms;
    Pair pair(TaskInfo::BackupTask, {{"a", "0"}});
    std::atomic<Clock::time_point> cycleStart;
    Watch watch(
        pair,
        [&](const Call &call) {
            if (startsACycle(call))
                cycleStart = Clock::now();
            return false;
        },
        settle);
    QVERIFY(watch.finishes(1));
    for (int burst = 1; burst <= 8; ++burst) {
        const Clock::time_point changed = Clock::now();
        pair.source.write("a", QByteArray::number(burst));
        QVERIFY(watch.finishes(burst + 1));
        QVERIFY(cycleStart.load() - changed >= settle);
    }
}

void RealtimeTest::newMovedAndReplacedFoldersArriveWhole()
{
    Pair pair(TaskInfo::BackupTask, {{"replaced/sub/file", "old"}, {"renamed/sub/file", "1"}});
    const Folder outside({{"in/sub/file", "moved in"}, {"other/sub/file", "other"}});
    Watch watch(pair, duringFirstCycle([&] {
                    pair.source.write("new/sub/file", "new");
                    pair.source.rename("renamed", "to");
                    QFile::rename(outside.path("in"), pair.source.path("in"));
                    QFile::rename(pair.source.path("replaced"), outside.path("out"));
                    QFile::rename(outside.path("other"), pair.source.path("replaced"));
                }));
    QVERIFY(watch.finishes(2));
    QCOMPARE(pair.target.tree(), Tree({{"in/sub/file", "moved in"},
                                       {"new/sub/file", "new"},
                                       {"replaced/sub/file", "other"},
                                       {"to/sub/file", "1"}}));

    // Each is watched from then on, under its new name.
    for (const QString &path : pair.source.tree().keys()) {
        pair.source.write(path, "again");
        QTRY_COMPARE_WITH_TIMEOUT(pair.target.read(path), "again", patience);
    }
}

void RealtimeTest::changeInAFolderThatTheHistoryLacksArrives()
{
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    QVERIFY(pair.run());
    for (const Side side : bothSides)
        pair[side].write("both/");
    Watch watch(pair);
    QVERIFY(watch.finishes(1));
    QVERIFY(pair.log().contains("No file changes. \r\nCompletion Time: "));

    pair.source.write("both/file", "new");
    QTRY_COMPARE_WITH_TIMEOUT(pair.target.read("both/file"), "new", patience);
}

void RealtimeTest::cycleWithoutWorkForgetsNothing()
{
    Pair pair(TaskInfo::BackupTask, {{"a/gone", "1"}, {"b/file", "1"}, {"quiet/file", "1"}});
    QVERIFY(pair.run());
    for (const Side side : bothSides) {
        pair[side].write("a/both/");
        pair[side].remove("a/gone");
    }
    Watch watch(pair);
    QVERIFY(watch.finishes(1));

    pair.source.write("b/file", "2");
    QVERIFY(watch.finishes(2));
    QVERIFY(pair.target.exists("a/both"));
    QCOMPARE(watch.cycles().at(1), QStringList({"a", "a/both", "b"}));
    QCOMPARE(pair.task.lastError(), "");
}

void RealtimeTest::deletionInAFolderThatStaysArrives()
{
    Pair pair(TaskInfo::BackupTask, {{"held/a", "1"}}, {{"held/x.tmp", "filtered"}});
    pair.task.setFilters({"*.tmp"});
    Watch watch(pair, duringFirstCycle([&] { pair.source.remove("held"); }));
    QVERIFY(watch.finishes(2));
    QCOMPARE(pair.target.tree(), Tree({{"held/x.tmp", "filtered"}}));
}

void RealtimeTest::folderThatOpensLaterIsWatched()
{
    Pair pair(TaskInfo::BackupTask, {{"closed/sub/file", "1"}});
    QVERIFY(QFile::setPermissions(pair.source.path("closed"), QFile::ReadOwner));
    const auto restorePrivileges = obeyPermissions();
    Watch watch(pair);
    QVERIFY(watch.finishes(1));
    QCOMPARE(pair.task.state(), TaskInfo::ErrorState);

    QVERIFY(
        QFile::setPermissions(pair.source.path("closed"), QFile::permissions(pair.source.path())));
    QVERIFY(watch.finishes(2));
    pair.source.write("closed/sub/file", "2");
    QTRY_COMPARE_WITH_TIMEOUT(pair.target.read("closed/sub/file"), "2", patience);
}

void RealtimeTest::overflowGivesAFullWalk()
{
    QFile limit("/proc/sys/fs/inotify/max_queued_events");
    QVERIFY(limit.open(QFile::ReadOnly));
    const int queueLength = limit.readAll().trimmed().toInt();

    Pair pair(TaskInfo::BackupTask, {{"busy/0", ""}, {"busy/1", ""}, {"late/file", "1"}});
    Watch watch(pair, duringFirstCycle([&] {
                    for (int i = 0; i <= queueLength; ++i)
                        pair.source.setDate("busy/" + QString::number(i % 2), pair.now);
                    pair.source.write({{"late/file", "2"}, {"unseen/file", "2"}});
                }));
    QVERIFY(watch.finishes(2));
    QCOMPARE(pair.target.tree(), pair.source.tree());

    pair.source.write("unseen/file", "3");
    QTRY_COMPARE_WITH_TIMEOUT(pair.target.read("unseen/file"), "3", patience);
}

void RealtimeTest::failedCycleIsReportedAndFollowedByAFullWalk()
{
    Pair pair(TaskInfo::BackupTask, {{"a/file", "1"}, {"b/file", "1"}});
    std::atomic<const char *> failing = "";
    Watch watch(
        pair, [&](const Call &call) { return call.side == Target && call.name == failing.load(); });
    QVERIFY(watch.finishes(1));

    for (const char *call : {"renameFile", "fileInfo"}) {
        failing = call;
        pair.source.write("a/file", call);
        QTRY_COMPARE_WITH_TIMEOUT(pair.task.state(), TaskInfo::ErrorState, patience);
        failing = "";
        pair.source.write("b/file", call);
        QTRY_COMPARE_WITH_TIMEOUT(pair.target.tree(), pair.source.tree(), patience);
        QVERIFY(watch.finishes(1));
        QCOMPARE(pair.task.state(), TaskInfo::RunningState);
    }
}

void RealtimeTest::stopThatLeavesWorkUndoneIsNoSuccess_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<TaskInfo::State>("state");
    QTest::newRow("while nothing is owed") << "idle" << TaskInfo::SuccessState;
    QTest::newRow("before a change is carried") << "after a change" << TaskInfo::ErrorState;
    QTest::newRow("in mid-cycle") << "while copying" << TaskInfo::ErrorState;
}

void RealtimeTest::stopThatLeavesWorkUndoneIsNoSuccess()
{
    QFETCH(QString, stop);
    QFETCH(TaskInfo::State, state);
    Pair pair(TaskInfo::BackupTask, {{"a", "1"}});
    // Its first cycle runs only once it is made, and no change is carried before the stop.
    Watch watch(
        pair,
        [&](const Call &call) {
            if (stop == "while copying" && call.side == Target && call.name == "openWrite"
                && call.path != Reserved::runMarker)
                watch->cancel();
            return false;
        },
        std::chrono::hours(1));
    if (stop != "while copying") {
        QVERIFY(watch.finishes(1));
        if (stop == "after a change")
            pair.source.write("b", "2");
        watch->cancel();
    }
    QVERIFY(watch->wait(patience));
    QCOMPARE(pair.task.state(), state);
    QCOMPARE(pair.task.lastError(), state == TaskInfo::ErrorState ? "Cancelled by user." : "");
}

void RealtimeTest::sourceThatCannotBeWatchedEndsTheRun()
{
    Pair pair(TaskInfo::BackupTask);
    for (const ConnectionInfo &source :
         {ConnectionInfo(ConnectionInfo::FtpConnection, pair.source.path()),
          ConnectionInfo(ConnectionInfo::LocalConnection, pair.source.path("missing"))}) {
        pair.task.setSourceInfo(source);
        Watch watch(pair);
        QVERIFY(watch->wait(patience));
        QCOMPARE(pair.task.state(), TaskInfo::ErrorState);
        QCOMPARE(pair.task.lastError(), "Failed to listen to Source folder.");
    }
}

void RealtimeTest::treeBeyondTheWatchLimitEndsTheRun()
{
    if (!hasOwnWatchLimit)
        QSKIP("Needs root, for a user namespace.");
    QVERIFY(writeFile(watchLimitFile, "3"));
    const auto lift = qScopeGuard([] { writeFile(watchLimitFile, "100000"); });

    Pair pair(TaskInfo::BackupTask, {{"a/file", "1"}});
    // The tree outgrows the limit while it is watched, and is then too big from the start.
    for (int start = 0; start < 2; ++start) {
        pair.task.setLastError({});
        Watch watch(pair, duringFirstCycle([&] { pair.source.write("b/c/d/"); }));
        QVERIFY(watch->wait(patience));
        QCOMPARE(watch.cycles().size(), 1 - start);
        QCOMPARE(pair.task.state(), TaskInfo::ErrorState);
        QCOMPARE(pair.task.lastError(), "Failed to monitor Source folder.");
    }
}

void RealtimeTest::unmountedSourceIsNotMirrored()
{
    REQUIRE_ISOLATION();
    Pair pair(TaskInfo::BackupTask);
    std::optional<MemoryDisk> drive(std::in_place, pair.source.path(), 1 << 20);
    pair.source.write("a", "1");
    Watch watch(pair);
    QVERIFY(watch.finishes(1));

    drive.reset();
    QVERIFY(watch->wait(patience));
    QCOMPARE(pair.task.lastError(), "Failed to monitor Source folder.");
    QCOMPARE(pair.target.tree(), Tree({{"a", "1"}}));
}

int main(int argc, char **argv)
{
    hasOwnWatchLimit = enterUserNamespace();
    return runTest<RealtimeTest>(argc, argv, Sandbox::PrivateMounts);
}

#include "RealtimeTest.moc"
