#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "tests/platform/DesktopSession.h"
#include "tests/server/Login.h"
#include "tests/support/Patience.h"
#include "tests/support/Presser.h"
#include "tests/support/TestMain.h"

#include <QTcpServer>

#include <csignal>

namespace {

class ServerProcess : public QProcess
{
public:
    explicit ServerProcess(const QStringList &arguments = {}, const QStringList &presses = {})
    {
        if (!presses.isEmpty())
            setProcessEnvironment(pressing(presses));
        setProcessChannelMode(ForwardedErrorChannel);
        start(Sandbox::program("PellimorServer"), arguments);
    }

    ~ServerProcess() override
    {
        kill();
        waitForFinished(patienceMs);
    }

    /// The exit code; -1 when it crashes or does not end.
    int result()
    {
        waitForFinished(patienceMs);
        return state() == NotRunning && exitStatus() == NormalExit ? exitCode() : -1;
    }
};

bool startsServing()
{
    return QTest::qWaitFor(isServing, patienceMs);
}

/// The server reads a new password from the keyring after the second start has told it to.
bool takesPassword(const QString &password)
{
    return QTest::qWaitFor([&] { return logsIn(password); }, patienceMs);
}

} // namespace

class ServerProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { QVERIFY(m_session.reset()); }
    void declinesUnlessEnabledOrAsked();
    void declinesAnEmptyPassword();
    void declinesWhenThePortIsTaken();
    void takesANewPasswordFromASecondStart();
    void userArgumentKeepsItServing();
    void endsWhenDisabledEvenWithAClientAndItsWindowOpen();
    void quitEndsItWithItsWindowOpen();
    void unreadablePasswordLetsNobodyIn();
    void secondStartFailsWhenTheFirstDoesNotAnswer();
    void keepsServingWhileTheKeyringDoesNotAnswer();

private:
    DesktopSession m_session;
};

void ServerProgramTest::init()
{
    REQUIRE_ISOLATION();
    Sandbox::reset();
    Settings::enableServer.setValue(true);
    QVERIFY(ServerPassword::write("first"));
}

void ServerProgramTest::declinesUnlessEnabledOrAsked()
{
    Settings::enableServer.setValue(false);
    // Qt takes "-reverse" for itself, and so the first argument would seem to be "user".
    for (const QStringList &arguments :
         {QStringList(), {"User"}, {"user "}, {"other", "user"}, {"-reverse", "user"}})
        QCOMPARE(ServerProcess(arguments).result(), 0);
}

void ServerProgramTest::declinesAnEmptyPassword()
{
    QVERIFY(ServerPassword::write(""));
    for (const QStringList &arguments : {QStringList(), {"user"}})
        QCOMPARE(ServerProcess(arguments).result(), 0);

    QVERIFY(ServerPassword::write("first"));
    ServerProcess server({"user"});
    QVERIFY(startsServing());
    QVERIFY(ServerPassword::write(""));
    QCOMPARE(ServerProcess().result(), 0);
    QCOMPARE(server.result(), 0);
}

void ServerProgramTest::declinesWhenThePortIsTaken()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::AnyIPv4, 54545));
    QCOMPARE(ServerProcess().result(), 0);
}

void ServerProgramTest::takesANewPasswordFromASecondStart()
{
    const ServerProcess server;
    QVERIFY(startsServing());
    Client earlier;
    QVERIFY(connects(earlier) && earlier.login("first"));

    QVERIFY(ServerPassword::write("second"));
    QCOMPARE(ServerProcess().result(), 0);
    QVERIFY(takesPassword("second"));
    QVERIFY(!logsIn("first"));
    QVERIFY(earlier.existsDir(qEnvironmentVariable("HOME")));
}

void ServerProgramTest::userArgumentKeepsItServing()
{
    Settings::enableServer.setValue(false);
    const ServerProcess server({"user"});
    QVERIFY(startsServing());
    QVERIFY(logsIn("first"));
    QVERIFY(ServerPassword::write("second"));
    QCOMPARE(ServerProcess().result(), 0);
    QVERIFY(takesPassword("second"));
}

void ServerProgramTest::endsWhenDisabledEvenWithAClientAndItsWindowOpen()
{
    ServerProcess server({}, {"&Settings"});
    QVERIFY(server.waitForReadyRead(patienceMs));
    QCOMPARE(server.readAll(), "Pellimor Server\n");
    Client client;
    QVERIFY(connects(client) && client.login("first"));

    Settings::enableServer.setValue(false);
    QCOMPARE(ServerProcess({"user"}).result(), 0);
    QCOMPARE(server.result(), 0);
    QVERIFY(!isServing());
}

void ServerProgramTest::quitEndsItWithItsWindowOpen()
{
    QCOMPARE(ServerProcess({}, {"&Settings", "&Quit"}).result(), 0);
}

void ServerProgramTest::unreadablePasswordLetsNobodyIn()
{
    const Setting<QByteArray> storedForm{"serverPassword"};
    storedForm.setValue("another user's");
    ServerProcess server({}, {"&Settings", "OK"});
    QVERIFY(startsServing());
    for (const char *password : {"", "first", "another user's"})
        QVERIFY(!logsIn(password));
    QCOMPARE(storedForm.value(), "another user's");

    QVERIFY(ServerPassword::write("second"));
    QCOMPARE(ServerProcess().result(), 0);
    QVERIFY(takesPassword("second"));
}

void ServerProgramTest::secondStartFailsWhenTheFirstDoesNotAnswer()
{
    const ServerProcess server;
    QVERIFY(startsServing());
    QVERIFY(server.processId() > 0 && ::kill(pid_t(server.processId()), SIGSTOP) == 0);
    QCOMPARE(ServerProcess().result(), 1);
}

void ServerProgramTest::keepsServingWhileTheKeyringDoesNotAnswer()
{
    Sandbox::reset();
    Settings::enableServer.setValue(true);
    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QVERIFY(ServerPassword::write("first"));
    const ServerProcess server;
    QVERIFY(startsServing());
    QVERIFY(ServerPassword::write("second"));

    m_session.freezeKeyring();
    QCOMPARE(ServerProcess().result(), 0);
    QVERIFY(logsIn("first"));
}

int main(int argc, char **argv)
{
    return runTest<ServerProgramTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ServerProgramTest.moc"
