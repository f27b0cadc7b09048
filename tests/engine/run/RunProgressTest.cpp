#include "tests/engine/support/Pair.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

class RunProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void estimatesComeEveryThreeSeconds();
    void notificationsDoNotGrowWithTheFiles();
};

void RunProgressTest::estimatesComeEveryThreeSeconds()
{
    constexpr qint64 gigabyte = 1'000'000'000;
    const RunProgress::Clock::time_point start(1h);
    RunProgress progress;
    progress.reset(start);

    progress.setTotalProgress(10 * gigabyte, 100 * gigabyte, start + 2900ms);
    QCOMPARE(progress.percent(), 10);
    QCOMPARE(progress.bytesPerSecond(), -1);
    QCOMPARE(progress.remainingSeconds(), -1);

    progress.setTotalProgress(20 * gigabyte, 100 * gigabyte, start + 4s);
    progress.setTotalProgress(21 * gigabyte, 100 * gigabyte, start + 6s);
    QCOMPARE(progress.bytesPerSecond(), 5 * gigabyte);
    QCOMPARE(progress.remainingSeconds(), 16);

    progress.setTotalProgress(50 * gigabyte, 100 * gigabyte, start + 7s);
    QCOMPARE(progress.bytesPerSecond(), 10 * gigabyte);
    QCOMPARE(progress.remainingSeconds(), 7);
}

void RunProgressTest::notificationsDoNotGrowWithTheFiles()
{
    constexpr int phases = 20;
    Pair pair(TaskInfo::BackupTask);
    for (int i = 0; i < 1000; ++i)
        pair.source.write(QString::number(i), "x");

    TaskProcessor processor(&pair.task);
    int notifications = 0;
    connect(
        &processor, &TaskProcessor::itemChanged, this, [&] { ++notifications; },
        Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    processor.start();
    QVERIFY(processor.wait());
    QCOMPARE(pair.task.state(), TaskInfo::SuccessState);
    QVERIFY(notifications > 0 && notifications <= phases + timer.elapsed() / 250);
}

int main(int argc, char **argv)
{
    return runTest<RunProgressTest>(argc, argv);
}

#include "RunProgressTest.moc"
