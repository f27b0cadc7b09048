#include "platform/SingleInstance.h"
#include "tests/support/Patience.h"
#include "tests/support/TestMain.h"

#include <QProcess>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

/// What this program does when a test starts it: hands over, or prints the messages that it gets.
int runInstance(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    SingleInstance instance;
    if (instance.isRunning())
        return instance.sendMessage("Show ✓", patienceMs) ? 0 : 1;
    QObject::connect(&instance, &SingleInstance::messageReceived, [](const QString &message) {
        std::puts(qPrintable(message));
        std::fflush(stdout);
    });
    return application.exec();
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void oneOfSimultaneousStartsRunsEvenAfterAKill();
    void busyInstanceFailsTheDelivery();
};

void SingleInstanceTest::oneOfSimultaneousStartsRunsEvenAfterAKill()
{
    for (int round = 0; round < 3; ++round) {
        std::array<QProcess, 5> starts;
        for (QProcess &start : starts)
            start.start(QCoreApplication::applicationFilePath(), {"--instance"});
        const auto runs = [](QProcess &start) { return start.state() != QProcess::NotRunning; };
        QTRY_COMPARE_WITH_TIMEOUT(std::ranges::count_if(starts, runs), 1, patienceMs);
        for (const QProcess &start : starts)
            QCOMPARE(start.exitCode(), 0);

        QProcess &instance = *std::ranges::find_if(starts, runs);
        const QByteArray expected = QByteArray("Show ✓\n").repeated(starts.size() - 1);
        QTRY_COMPARE_WITH_TIMEOUT(instance.peek(1024), expected, patienceMs);
        instance.kill();
        QVERIFY(instance.waitForFinished(patienceMs));
    }
}

void SingleInstanceTest::busyInstanceFailsTheDelivery()
{
    const SingleInstance busy;
    const SingleInstance second;
    QVERIFY(!busy.isRunning());
    QVERIFY(second.isRunning());
    QVERIFY(!second.sendMessage("Show", 100));
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--instance") == 0)
        return runInstance(argc, argv);
    return runTest<SingleInstanceTest>(argc, argv);
}

#include "SingleInstanceTest.moc"
