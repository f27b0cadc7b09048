#include "update/Update.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "tests/support/Folder.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Patience.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <sys/resource.h>

#include <csignal>

namespace {

constexpr char checkPath[] = "/backend/update.php";
constexpr char packagePath[] = "/files/setup.run";
constexpr char script[] = "#!/bin/sh\necho \"$# arguments\" > \"$0.started\"\nexit\n";

template<typename Window>
Window *shown(const QString &name = {})
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && (name.isEmpty() || widget->objectName() == name)) {
            if (auto *window = qobject_cast<Window *>(widget))
                return window;
        }
    }
    return nullptr;
}

QDialog *prompt()
{
    return shown<QDialog>("Dialog");
}

QString message()
{
    const auto *box = shown<QMessageBox>();
    return box ? box->text() + " | " + box->informativeText() : QString();
}

/// Runs the host program's event loop until `done`. False when something else ended the loop.
bool hostRunsUntil(const std::function<bool()> &done)
{
    constexpr int stoppedByTest = 1;
    QTimer poll;
    poll.callOnTimeout([&] {
        if (done())
            QCoreApplication::exit(stoppedByTest);
    });
    poll.start(5);
    return QCoreApplication::exec() == stoppedByTest;
}

QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(patienceMs) || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAll();
}

/// A publisher's key, made and used with the tools that a maintainer uses.
class SigningKey
{
public:
    SigningKey() { output("openssl", {"genpkey", "-algorithm", "ed25519", "-out", path()}); }

    QByteArray publicKey() const
    {
        return output("openssl", {"pkey", "-in", path(), "-pubout", "-outform", "DER"}).toBase64();
    }

    /// The version is newer than the one running, unless told otherwise.
    QByteArray sign(const QByteArray &package, const QString &version = "1.0.1") const
    {
        m_folder.write("plain", package);
        output(PELLIMOR_SIGN_PACKAGE,
               {path(), version, m_folder.path("plain"), m_folder.path("signed")});
        return m_folder.read("signed");
    }

    /// Signed as packages were before they named their version.
    QByteArray signWithoutVersion(const QByteArray &package) const
    {
        m_folder.write("plain", package);
        return package
               + output("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", path(), "-in",
                                    m_folder.path("plain")});
    }

private:
    QString path() const { return m_folder.path("key.pem"); }

    Folder m_folder;
};

/// An updater and the service that it asks, which offers an update unless told otherwise.
struct Setup
{
    explicit Setup(const QByteArray &publicKey = {})
        : update({service.host(), publicKey})
    {
        offer(packagePath);
    }

    void offer(const QByteArray &path)
    {
        const QByteArray address = "http://" + service.host().toLatin1() + path;
        service.answer(checkPath, HttpServer::response(200, address + '\0' + "ignored"));
    }

    [[nodiscard]] bool awaitAnswer()
    {
        const bool answered = QTest::qWaitFor([this] { return !finished.isEmpty(); }, patienceMs);
        finished.clear();
        return answered;
    }

    [[nodiscard]] bool acceptUpdate()
    {
        update.manualCheck();
        if (!awaitAnswer() || !prompt())
            return false;
        click(*prompt(), "buttonYes");
        return true;
    }

    HttpServer service;
    Update update;
    QSignalSpy finished{&update, &Update::checkFinished};
};

/// Like the main window when it closes to the tray.
class StubbornWindow : public QWidget
{
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

/// While it exists, no file of this process grows beyond a few bytes.
class FullDisk
{
public:
    FullDisk()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit tiny = {10, m_before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &m_before); }

private:
    rlimit m_before = {};
};

Tree downloads()
{
    return readTree(Folders::temporary().value());
}

} // namespace

class UpdateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void requestIsExact();
    void automaticCheckWaitsItsTurn_data();
    void automaticCheckWaitsItsTurn();
    void onlyAManualCheckTellsOfNoOffer_data();
    void onlyAManualCheckTellsOfNoOffer();
    void checkWithoutAServiceFails();
    void secondCheckReplacesACancelledOne();
    void decliningDownloadsNothingAndMayDisableChecks();
    void signedPackageIsStartedAndEndsTheHost();
    void cancelledDownloadEndsQuietly();
    void failedUpdateIsShownAndTheHostRunsOn_data();
    void failedUpdateIsShownAndTheHostRunsOn();

private:
    SigningKey m_key;
};

void UpdateTest::init()
{
    Sandbox::reset();
    QDir(Folders::temporary().value()).removeRecursively();
}

void UpdateTest::requestIsExact()
{
    Setup setup;
    setup.update.check();
    QVERIFY(setup.awaitAnswer());
    const QRegularExpression addedByQt("(Connection|Accept-Encoding|Accept-Language): .*\n");
    QCOMPARE(QString(setup.service.requests().first()).remove(addedByQt),
             "POST /backend/update.php HTTP/1.1\r\nHost: " + setup.service.host()
                 + "\r\nCache-Control: no-cache\r\nUser-Agent: User Agent\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 72\r\n\r\n"
                   "product=Pellimor&version=1.0.0.0&os=Windows&arch=32&system=Windows Other");
}

void UpdateTest::automaticCheckWaitsItsTurn_data()
{
    QTest::addColumn<bool>("autoRun");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("checks");
    QTest::newRow("never checked") << true << 0 << true;
    QTest::newRow("4 days ago") << true << 4 << false;
    QTest::newRow("6 days ago") << true << 6 << true;
    QTest::newRow("switched off") << false << 6 << false;
}

void UpdateTest::automaticCheckWaitsItsTurn()
{
    QFETCH(bool, autoRun);
    QFETCH(int, daysAgo);
    QFETCH(bool, checks);
    const QDateTime start = QDateTime::currentDateTime();
    if (daysAgo)
        Settings::updateLastRun.setValue(start.addDays(-daysAgo));
    Setup setup;
    setup.update.setAutoRun(autoRun);
    setup.update.autoCheck();
    QCOMPARE(Settings::updateLastRun.value() >= start, checks);
    QVERIFY(!checks || setup.awaitAnswer());
}

void UpdateTest::onlyAManualCheckTellsOfNoOffer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");
    const QString failed = "Update Check Failed | ";
    QTest::newRow("no update") << HttpServer::response(204)
                               << "No Updates | You have the most recent version of Pellimor";
    QTest::newRow("server error") << HttpServer::response(500, "http://host/a") << failed;
    QTest::newRow("other status") << HttpServer::response(202, "http://host/a") << failed;
    QTest::newRow("cut off") << HttpServer::response(200, "http://host/ab").chopped(1) << failed;
    QTest::newRow("empty address") << HttpServer::response(200) << failed;
    QTest::newRow("local address") << HttpServer::response(200, "file:///bin/true") << failed;
}

void UpdateTest::onlyAManualCheckTellsOfNoOffer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    Setup setup;
    setup.service.answer(checkPath, answer);

    setup.update.autoCheck();
    QVERIFY(setup.awaitAnswer());
    QVERIFY(!shown<QWidget>());

    setup.update.manualCheck();
    QCOMPARE(message(), "Checking for updates. | ");
    QVERIFY(setup.awaitAnswer());
    QVERIFY2(message().startsWith(expected), qPrintable(message()));
    QVERIFY(shown<QMessageBox>()->isModal());
    shown<QMessageBox>()->button(QMessageBox::Ok)->click();
    QVERIFY(!shown<QWidget>());
}

void UpdateTest::checkWithoutAServiceFails()
{
    for (const char *host : {"", "127.0.0.1:1"}) {
        Update update({host, {}});
        update.manualCheck();
        QTRY_VERIFY_WITH_TIMEOUT(message().startsWith("Update Check Failed"), patienceMs);
    }
}

void UpdateTest::secondCheckReplacesACancelledOne()
{
    Setup setup;
    setup.service.answer(checkPath, {}, false);
    setup.update.manualCheck();
    QTRY_COMPARE_WITH_TIMEOUT(setup.service.requests().size(), 1, patienceMs);
    QVERIFY(!shown<QMessageBox>()->isModal());
    shown<QMessageBox>()->button(QMessageBox::Cancel)->click();
    QVERIFY(!shown<QWidget>());

    setup.offer(packagePath);
    setup.update.manualCheck();
    QVERIFY(setup.awaitAnswer());
    QVERIFY(prompt() && !shown<QMessageBox>());
    QTRY_VERIFY_WITH_TIMEOUT(!setup.service.hasOpenConnections(), patienceMs);
}

void UpdateTest::decliningDownloadsNothingAndMayDisableChecks()
{
    Setup setup;
    setup.update.autoCheck();
    QVERIFY(setup.awaitAnswer());
    QCOMPARE(textOf(*prompt(), "labelProduct"), "Pellimor");
    screenshot(*prompt(), "update-prompt");
    click(*prompt(), "checkBoxDisableUpdate");
    // The host sits in the tray, so the prompt is its last window.
    QTimer::singleShot(0, [] { click(*prompt(), "buttonNo"); });
    QVERIFY(hostRunsUntil([] { return !prompt(); }));
    QVERIFY(!shown<QWidget>());
    QVERIFY(!setup.update.autoRun());

    setup.update.setAutoRun(true);
    setup.update.manualCheck();
    QVERIFY(setup.awaitAnswer());
    QVERIFY(!child(*prompt(), "checkBoxDisableUpdate").isVisible());
    prompt()->close();
    QVERIFY(!shown<QWidget>());
    QVERIFY(setup.update.autoRun());
    QCOMPARE(setup.service.requests().size(), 2);
}

void UpdateTest::signedPackageIsStartedAndEndsTheHost()
{
    StubbornWindow mainWindow;
    mainWindow.show();
    Setup setup(m_key.publicKey());
    const QByteArray package = m_key.sign(script + QByteArray(1 << 20, '#'));
    setup.service.answer(packagePath, HttpServer::response(200, package));
    // An address that comes in two pieces.
    const QByteArray answer =
        HttpServer::response(200, "http://" + setup.service.host().toLatin1() + packagePath + '\n');
    setup.service.answer(checkPath, answer.chopped(5), false);

    setup.update.manualCheck();
    QTRY_COMPARE_WITH_TIMEOUT(setup.service.requests().size(), 1, patienceMs);
    setup.service.sendMore(answer.last(5));
    QVERIFY(setup.awaitAnswer());
    click(*prompt(), "buttonYes");

    const QDeadlineTimer deadline(patienceMs);
    QVERIFY2(!hostRunsUntil([&] { return deadline.hasExpired(); }), qPrintable(message()));
    QTRY_COMPARE_WITH_TIMEOUT(
        downloads(), Tree({{"setup.run", package}, {"setup.run.started", "0 arguments\n"}}),
        patienceMs);
}

void UpdateTest::cancelledDownloadEndsQuietly()
{
    constexpr int size = 100000;
    Setup setup;
    setup.service.answer(packagePath, HttpServer::response(200, QByteArray(size, 0)).chopped(size),
                         false);
    QVERIFY(setup.acceptUpdate());
    auto *progress = shown<QProgressDialog>();
    QVERIFY(progress);
    QTRY_COMPARE_WITH_TIMEOUT(setup.service.requests().size(), 2, patienceMs);
    // Qt leaves out reports of progress that come too soon, so the bytes keep trickling.
    QVERIFY(hostRunsUntil([&] {
        setup.service.sendMore("#");
        return progress->value() > 0;
    }));
    QCOMPARE(progress->maximum(), size);

    screenshot(*progress, "update-progress");
    progress->findChild<QPushButton *>()->click();
    QVERIFY(hostRunsUntil([&] { return !setup.service.hasOpenConnections(); }));
    QVERIFY(!shown<QWidget>());
    QCOMPARE(downloads(), Tree());
}

void UpdateTest::failedUpdateIsShownAndTheHostRunsOn_data()
{
    QTest::addColumn<QByteArray>("publicKey");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("reason");
    const QByteArray key = m_key.publicKey();
    const QByteArray path = packagePath;
    const auto ok = [](const QByteArray &package) { return HttpServer::response(200, package); };
    const QByteArray good = ok(m_key.sign(script));
    const QString refused = "The package's signature is not valid.";
    const QString notNewer = "The package does not hold a newer version.";
    const QByteArray older = m_key.sign(script, "0.9");

    QTest::newRow("tampered") << key << path << QByteArray(good).replace("echo", "ECHO") << refused;
    QTest::newRow("unsigned") << key << path << ok(script + QByteArray(64, '#')) << refused;
    QTest::newRow("empty") << key << path << ok({}) << refused;
    QTest::newRow("other publisher") << key << path << ok(SigningKey().sign(script)) << refused;
    QTest::newRow("no key built in") << QByteArray() << path << good << refused;
    QTest::newRow("older version") << key << path << ok(older) << notNewer;
    QTest::newRow("same version") << key << path << ok(m_key.sign(script, "1.0.0.0")) << notNewer;
    QTest::newRow("same version, shorter")
        << key << path << ok(m_key.sign(script, "1.0")) << notNewer;
    QTest::newRow("version raised after signing")
        << key << path << ok(QByteArray(older).replace("0.9", "9.9")) << refused;
    QTest::newRow("signed without a version")
        << key << path << ok(m_key.signWithoutVersion(script)) << notNewer;
    QTest::newRow("cut off") << key << path << good.chopped(1) << "Connection closed";
    QTest::newRow("not found") << key << path << HttpServer::response(404) << "Error transferring";
    QTest::newRow("no file name") << key << QByteArray("/files/") << good
                                  << "Unable to save update package.";
    QTest::newRow("disk full") << key << path << good << "Unable to save update package.";
    QTest::newRow("not a program")
        << key << path << ok(m_key.sign("#!/nonexistent\n")) << "Unable to start update package.";
}

void UpdateTest::failedUpdateIsShownAndTheHostRunsOn()
{
    QFETCH(QByteArray, publicKey);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, answer);
    QFETCH(QString, reason);
    Setup setup(publicKey);
    setup.offer(path);
    setup.service.answer(path, answer);
    QVERIFY(setup.acceptUpdate());
    {
        std::optional<FullDisk> fullDisk;
        if (QTest::currentDataTag() == QByteArray("disk full"))
            fullDisk.emplace();
        QVERIFY(hostRunsUntil([] { return shown<QMessageBox>(); }));
    }
    const QString heading =
        "Error Downloading Update | There was an error downloading the update: ";
    QVERIFY2(message().startsWith(heading + reason), qPrintable(message()));
    screenshot(*shown<QMessageBox>(), "update-error");
    QVERIFY(!shown<QProgressDialog>());
    QCOMPARE(downloads().size(), reason.contains("start") ? 1 : 0);
}

int main(int argc, char **argv)
{
    return runTest<UpdateTest>(argc, argv);
}

#include "UpdateTest.moc"
