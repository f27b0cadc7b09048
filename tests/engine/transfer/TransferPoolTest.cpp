#include "engine/transfer/TransferPool.h"
#include "connection/ConnectionInfo.h"
#include "engine/RunContext.h"
#include "engine/StreamCopy.h"
#include "tests/engine/support/FaultyConnection.h"
#include "tests/support/Folder.h"
#include "tests/support/Patience.h"
#include "tests/support/TestMain.h"

#include <QDeadlineTimer>
#include <QThread>

using enum Side;

namespace {

const QString taskId = QStringLiteral("{7d0c3c35-54f2-4d7e-9a55-0b5a4e2f7c61}");
/// Many blocks, so that a copy of it is under way for a while.
const QByteArray big(512 * copyBlockSize, 'b');

/// Waits for a worker's call to let it go on; false when the deadline passed first.
bool waitFor(const std::atomic<bool> &flag)
{
    const QDeadlineTimer deadline(patienceMs);
    while (!flag && !deadline.hasExpired())
        QThread::msleep(1);
    return flag;
}

/// Sees each call of a worker first, in the worker's thread; true fails it.
using Fault = std::function<bool(Side, const QString &call, const QString &path)>;

/// Two real folders, and a pool that copies from the first to the second on connections whose
/// calls pass a fault.
struct Pool
{
    Pool(const Tree &files, std::vector<TransferPool::Job> jobs, int workers, Fault seeCall)
        : fault(std::move(seeCall))
        , source(files)
    {
        const auto maker = [this](const Folder &folder, Side side) {
            return [this, &folder, side]() -> std::unique_ptr<IConnection> {
                const ConnectionInfo info(ConnectionInfo::LocalConnection, folder.path());
                return std::make_unique<FaultyConnection>(
                    info.getConnection(), [this, side](const QString &call, const QString &path) {
                        return fault(side, call, path);
                    });
            };
        };
        CopyPlan::Builder plan;
        for (const TransferPool::Job &job : jobs)
            plan.add(job);
        pool.emplace(PerSide<Place::ConnectionMaker>{maker(source, Source), maker(target, Target)},
                     taskId, workers, plan.finish(), run);
    }

    /// Puts the copy in place as the run's thread would, and gives the ticket back.
    bool putInPlace(std::unique_ptr<TransferPool::Ticket> ticket, const QString &path) const
    {
        return ticket && ticket->moved() && ticket->moved()->isWhole
               && QFile::rename(target.path(ticket->moved()->partialCopy), target.path(path));
    }

    QStringList partialCopies() const
    {
        QStringList found = QDir(target.path()).entryList(QDir::Files | QDir::Hidden);
        return found.filter(QRegularExpression("^Pellimor_Copy"));
    }

    const Fault fault;
    Folder source;
    Folder target;
    RunContext run;
    std::optional<TransferPool> pool;
};

TransferPool::Job copyTo(const QString &path, qint64 size)
{
    return {.to = Target, .originPath = path, .path = path, .size = size};
}

} // namespace

/// The workers that move the bytes of a run's next copies, seen from the run's thread.
class TransferPoolTest : public QObject
{
    Q_OBJECT

private slots:
    void droppedJobLeavesNoPartialCopy();
    void smallFileIsWaitedFor_data();
    void smallFileIsWaitedFor();
    void finishingCutsOffTheCopiesUnderWay_data();
    void finishingCutsOffTheCopiesUnderWay();
    void workerReconnectsAfterACutOffCopy_data();
    void workerReconnectsAfterACutOffCopy();
};

// A job that the run's thread passes over is no longer wanted, even while it moves.
void TransferPoolTest::droppedJobLeavesNoPartialCopy()
{
    std::atomic<bool> isAUnderWay = false;
    std::atomic<bool> isBTaken = false;
    std::atomic<bool> waitedInVain = false;
    const Fault fault = [&](Side side, const QString &call, const QString &path) {
        if (side == Source && call == "read" && path == "a" && !isAUnderWay.exchange(true))
            waitedInVain = !waitFor(isBTaken);
        return false;
    };
    Pool pool({{"a", big}, {"b", "bee"}, {"c", "sea"}},
              {copyTo("a", big.size()), copyTo("b", 3), copyTo("c", 3)}, 2, fault);

    QVERIFY(waitFor(isAUnderWay));
    auto b = pool.pool->take(Target, "b", "b", [](qint64, qint64) {});
    isBTaken = true;
    QVERIFY(pool.putInPlace(std::move(b), "b"));
    QCOMPARE(pool.pool->take(Target, "a", "a", [](qint64, qint64) {}), nullptr);
    // Not the origin that the job was for.
    QCOMPARE(pool.pool->take(Target, "elsewhere/c", "c", [](qint64, qint64) {}), nullptr);
    pool.pool->finish();
    QVERIFY(!waitedInVain);
    QVERIFY(pool.pool->hasCutOffCopies());
    QCOMPARE(pool.partialCopies(), QStringList());
    QCOMPARE(pool.target.tree(), Tree({{"b", "bee"}}));
}

void TransferPoolTest::smallFileIsWaitedFor_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("small") << QByteArray("small");
    QTest::newRow("large") << big;
}

// A small copy on its way is there within a round trip or two, so the run waits for it instead of
// making it again; a large one it leaves to take() to wait for, with progress.
void TransferPoolTest::smallFileIsWaitedFor()
{
    QFETCH(QByteArray, contents);
    const bool isSmall = contents.size() <= copyBlockSize;
    std::atomic<bool> isReading = false;
    std::atomic<bool> isAnswered = false;
    std::atomic<bool> waitedInVain = false;
    const Fault fault = [&](Side side, const QString &call, const QString &path) {
        if (side != Source || call != "read" || path != "a" || isReading.exchange(true))
            return false;
        // The run's thread asks while the copy is under way.
        if (isSmall)
            QThread::msleep(500);
        else
            waitedInVain = !waitFor(isAnswered);
        return false;
    };
    Pool pool({{"a", contents}, {"b", "bee"}}, {copyTo("a", contents.size()), copyTo("b", 3)}, 1,
              fault);

    QVERIFY(waitFor(isReading));
    auto ticket = pool.pool->takeIfMoved(Target, "a", "a");
    isAnswered = true;
    QCOMPARE(ticket != nullptr, isSmall);
    if (!ticket)
        ticket = pool.pool->take(Target, "a", "a", [](qint64, qint64) {});
    QVERIFY(pool.putInPlace(std::move(ticket), "a"));
    QVERIFY(!waitedInVain);
    QVERIFY(pool.putInPlace(pool.pool->take(Target, "b", "b", [](qint64, qint64) {}), "b"));
    pool.pool->finish();
    QVERIFY(!pool.pool->hasCutOffCopies());
    QCOMPARE(pool.target.tree(), Tree({{"a", contents}, {"b", "bee"}}));
}

void TransferPoolTest::finishingCutsOffTheCopiesUnderWay_data()
{
    QTest::addColumn<bool>("canRemove");
    QTest::newRow("removed") << true;
    QTest::newRow("connection lost") << false;
}

// The end of a run does not wait for the copies that it no longer takes. Where a worker cannot
// remove what it cut off, the pool says so only as it ends, and the run's thread clears it then.
void TransferPoolTest::finishingCutsOffTheCopiesUnderWay()
{
    QFETCH(bool, canRemove);
    std::atomic<int> reading = 0;
    std::atomic<bool> isFinishing = false;
    std::atomic<bool> waitedInVain = false;
    const Fault fault = [&](Side side, const QString &call, const QString &) {
        if (side == Target && call == "removeFile")
            return !canRemove;
        if (side != Source || call != "read")
            return false;
        if (!isFinishing && ++reading <= 2)
            waitedInVain = !waitFor(isFinishing);
        // Each copy has hundreds of blocks left, far more time than finish() needs to drop it.
        QThread::msleep(1);
        return false;
    };
    Pool pool({{"a", big}, {"b", big}, {"c", big}},
              {copyTo("a", big.size()), copyTo("b", big.size()), copyTo("c", big.size())}, 2,
              fault);

    const QDeadlineTimer deadline(patienceMs);
    while (reading < 2 && !deadline.hasExpired())
        QThread::msleep(1);
    QCOMPARE(reading, 2);
    QVERIFY(!pool.pool->hasCutOffCopies());
    isFinishing = true;
    pool.pool->finish();
    QVERIFY(!waitedInVain);
    QVERIFY(pool.pool->hasCutOffCopies());
    QCOMPARE(pool.partialCopies().size(), canRemove ? 0 : 2);
    QCOMPARE(pool.target.tree(), Tree());
}

void TransferPoolTest::workerReconnectsAfterACutOffCopy_data()
{
    QTest::addColumn<bool>("isBack");
    QTest::newRow("back at once") << true;
    QTest::newRow("gone") << false;
}

// A copy that failed on its way leaves the connection in doubt, so the worker makes sure of it
// before the next copy, and leaves that to the run's thread when the location is gone.
void TransferPoolTest::workerReconnectsAfterACutOffCopy()
{
    QFETCH(bool, isBack);
    std::atomic<int> sourceConnects = 0;
    std::atomic<int> targetConnects = 0;
    bool hasFailed = false;
    const Fault fault = [&](Side side, const QString &call, const QString &path) {
        if (call == "connect")
            return ++(side == Source ? sourceConnects : targetConnects) > 1 && !isBack;
        if (call == "isConnected")
            return hasFailed;
        return side == Source && call == "read" && path == "a" && !std::exchange(hasFailed, true);
    };
    Pool pool({{"a", big}, {"b", "bee"}}, {copyTo("a", big.size()), copyTo("b", 3)}, 1, fault);

    auto a = pool.pool->take(Target, "a", "a", [](qint64, qint64) {});
    QVERIFY(a && a->moved() && !a->moved()->isWhole);
    QVERIFY(QFile::remove(pool.target.path(a->moved()->partialCopy)));
    a.reset();
    QVERIFY(pool.pool->hasCutOffCopies());
    auto b = pool.pool->take(Target, "b", "b", [](qint64, qint64) {});
    QVERIFY(b);
    QCOMPARE(b->moved() != nullptr, isBack);
    if (isBack)
        QVERIFY(pool.putInPlace(std::move(b), "b"));
    b.reset();
    pool.pool->finish();
    QCOMPARE(sourceConnects, 2);
    QCOMPARE(targetConnects, 2);
    QCOMPARE(pool.partialCopies(), QStringList());
    QCOMPARE(pool.target.tree(), isBack ? Tree({{"b", "bee"}}) : Tree());
}

int main(int argc, char **argv)
{
    return runTest<TransferPoolTest>(argc, argv);
}

#include "TransferPoolTest.moc"
