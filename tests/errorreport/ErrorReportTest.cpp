#include "errorreport/ErrorDialog.h"
#include "tests/support/Folder.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Patience.h"
#include "tests/support/Presser.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

namespace {

constexpr char reportPath[] = "/backend/error.php";

void send(ErrorDialog &dialog)
{
    dialog.show();
    click(dialog, "pushButtonSend");
}

/// The two processor lines, as other tools read them.
QByteArray processorLines()
{
    QProcess shell;
    shell.start("sh", {"-c", "value() { sed -n \"s/^$1\t*: //p\" /proc/cpuinfo | head -n 1; };"
                             "echo \"$(value 'model name')\"; family=$(value 'cpu family');"
                             "echo ${family:+$(uname -m) Family $family Model $(value model)"
                             " Stepping $(value stepping)}"});
    shell.waitForFinished(patienceMs);
    return shell.readAll();
}

} // namespace

class ErrorReportTest : public QObject
{
    Q_OBJECT

private slots:
    void requestIsExact();
    void everyOutcomeClosesTheWindow_data();
    void everyOutcomeClosesTheWindow();
    void productIsNamedOnceAlsoAfterALanguageChange();
    void programDeletesOnlyTheDumpThatItWasGiven_data();
    void programDeletesOnlyTheDumpThatItWasGiven();
};

void ErrorReportTest::requestIsExact()
{
    const QByteArray dump("a\0\xff\r\n", 5);
    const Folder folder(Tree{{"crash.dmp", dump}});
    HttpServer service;
    {
        ErrorDialog dialog("Café ✓", "1.2", folder.path("crash.dmp"), service.host());
        send(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, patienceMs);
        QVERIFY(child(dialog, "progressBar").isVisible());
        screenshot(dialog, "error-report-sending");
    }
    QVERIFY(!folder.exists("crash.dmp"));

    const QByteArray boundary = QByteArray(27, '-') + "193971182219750";
    const QByteArray body =
        "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"product\"\r\n\r\nCaf\xe9 ?\r\n" + "--"
        + boundary + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n1.2\r\n" + "--"
        + boundary
        + "\r\nContent-Disposition: form-data; name=\"dumpData\"; filename=\"dump.dmp\"\r\n"
          "Content-Transfer-Encoding: binary\r\n\r\n"
        + dump
        + "\n\nSystem Information:\nOS: Windows\nSystem version: Windows Other\n"
          "Architecture: 32 bit\nHardware profile:\nCPU Info:\n"
        + processorLines() + "\r\n--" + boundary + "--";
    QCOMPARE(service.requests().first(),
             "POST /backend/error.php HTTP/1.1\r\nHost: " + service.host().toLatin1()
                 + "\r\nContent-Type: multipart/form-data; boundary=" + boundary
                 + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

void ErrorReportTest::everyOutcomeClosesTheWindow_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("dumpName");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("requests");
    QTest::newRow("accepted") << "service"
                              << "crash.dmp" << HttpServer::response(200) << 1;
    QTest::newRow("error status, body to come")
        << "service"
        << "crash.dmp" << HttpServer::response(500, "body").chopped(4) << 1;
    QTest::newRow("hung up on") << "service"
                                << "crash.dmp" << QByteArray() << 1;
    QTest::newRow("no dump") << "service"
                             << "missing.dmp" << QByteArray() << 0;
    QTest::newRow("unreachable") << "127.0.0.1:1"
                                 << "crash.dmp" << QByteArray() << 0;
    QTest::newRow("no host") << ""
                             << "crash.dmp" << QByteArray() << 0;
}

void ErrorReportTest::everyOutcomeClosesTheWindow()
{
    QFETCH(QString, host);
    QFETCH(QString, dumpName);
    QFETCH(QByteArray, answer);
    const Folder folder(Tree{{"crash.dmp", ""}});
    HttpServer service;
    service.answer(reportPath, answer, answer.isEmpty());

    ErrorDialog dialog("P", "1", folder.path(dumpName), host.replace("service", service.host()));
    send(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), patienceMs);
    QTEST(int(service.requests().size()), "requests");
}

void ErrorReportTest::productIsNamedOnceAlsoAfterALanguageChange()
{
    ErrorDialog dialog("My $PRODUCT", "1", "/nonexistent", {});
    for (int round = 0; round < 2; ++round) {
        QVERIFY(textOf(dialog, "labelHeader").startsWith("My $PRODUCT has "));
        QVERIFY(textOf(dialog, "labelMessage").contains("improve My $PRODUCT."));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&dialog, &change);
    }
}

void ErrorReportTest::programDeletesOnlyTheDumpThatItWasGiven_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("three arguments") << QStringList{"-reverse", "1", "ü ✓.dmp"} << true;
    QTest::newRow("two") << QStringList{"1", "ü ✓.dmp"} << false;
    QTest::newRow("four") << QStringList{"P", "1", "ü ✓.dmp", "ü ✓.dmp"} << false;
}

void ErrorReportTest::programDeletesOnlyTheDumpThatItWasGiven()
{
    QFETCH(QStringList, arguments);
    const Folder folder(Tree{{"ü ✓.dmp", "dump"}});
    QProcess program;
    program.setProcessEnvironment(pressing({"Don't Send"}));
    program.setWorkingDirectory(folder.path());
    program.start(Sandbox::program("Ombrel"), arguments);
    QVERIFY(program.waitForFinished(patienceMs));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError());
    QTEST(folder.tree().isEmpty(), "deleted");
}

int main(int argc, char **argv)
{
    return runTest<ErrorReportTest>(argc, argv);
}

#include "ErrorReportTest.moc"
