#include "tests/support/Folder.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Patience.h"
#include "tests/support/Presser.h"
#include "tests/support/TestMain.h"

#include <QRegularExpression>

#include <csignal>

class CrashTest : public QObject
{
    Q_OBJECT

private slots:
    void crashIsReported_data();
    void crashIsReported();
};

void CrashTest::crashIsReported_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("signalName");
    QTest::newRow("abort") << SIGABRT << "SIGABRT";
    for (const char *way : {"bad address", "stack overflow", "stack overflow in a thread",
                            "two threads", "temporary folder cleared"})
        QTest::newRow(way) << SIGSEGV << "SIGSEGV";
}

void CrashTest::crashIsReported()
{
    REQUIRE_ISOLATION();
    QFETCH(int, signal);
    QFETCH(QString, signalName);
    HttpServer service(80);
    const Folder home(Tree{{"Jürgen ✓/", ""}});
    QProcessEnvironment environment = pressing({"Send Error Report"});
    environment.insert("TMPDIR", home.path("Jürgen ✓"));
    const auto dumps = [&] { return home.tree().keys().filter(".dmp"); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QCoreApplication::applicationDirPath() + "/Crasher", {QTest::currentDataTag()});
    QVERIFY(program.waitForFinished(patienceMs));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signal);

    QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, patienceMs);
    QCOMPARE(dumps().size(), 1);
    const QByteArray dump = home.read(dumps().first());
    const QRegularExpression nothingPersonal(QRegularExpression::anchoredPattern(
        "Signal: " + signalName + "\nVersion: 1.0.0.0\nBacktrace:\n([^/\n]+\\+0x[0-9a-f]+\n){3,}"));
    QVERIFY2(nothingPersonal.match(dump).hasMatch() && dump.contains("\nCrasher+0x"), dump);

    const QByteArray report = service.requests().first();
    QVERIFY(report.contains("\"product\"\r\n\r\nCrash Dummy\r\n"));
    QVERIFY(report.contains("\"version\"\r\n\r\n1.0.0.0\r\n"));
    QVERIFY(report.contains(dump));

    service.sendMore(HttpServer::response(200));
    QTRY_VERIFY_WITH_TIMEOUT(dumps().isEmpty() && !service.hasOpenConnections(), patienceMs);
}

int main(int argc, char **argv)
{
    return runTest<CrashTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "CrashTest.moc"
