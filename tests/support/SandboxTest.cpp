#include "tests/support/Patience.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

/// A test program that is ended from outside leaves no folder behind.
class SandboxTest : public QObject
{
    Q_OBJECT

private slots:
    void folderGoesWithTheProgram_data();
    void folderGoesWithTheProgram();
};

void SandboxTest::folderGoesWithTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("killed") << SIGKILL;
    QTest::newRow("interrupted") << SIGINT;
    QTest::newRow("aborted") << SIGABRT;
}

void SandboxTest::folderGoesWithTheProgram()
{
    QFETCH(int, signal);
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + "/SandboxProbe", {});
    QVERIFY(probe.waitForReadyRead());
    const QFileInfo home(QString::fromLocal8Bit(probe.readLine().trimmed()));
    QVERIFY(home.isDir());
    const QString folder = home.absolutePath();

    QVERIFY(::kill(static_cast<pid_t>(probe.processId()), signal) == 0);
    QVERIFY(probe.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), patienceMs);
}

int main(int argc, char **argv)
{
    return runTest<SandboxTest>(argc, argv);
}

#include "SandboxTest.moc"
