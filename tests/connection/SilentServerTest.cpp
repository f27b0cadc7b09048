#include "connection/ftp/FtpConnection.h"
#include "connection/sftp/SftpConnection.h"
#include "tests/connection/Transfers.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"

#include <csignal>

using namespace std::chrono_literals;

namespace {

template<typename Connection>
void checkTimeOut(TestServer::Kind kind)
{
    const TestServer server(kind);
    signalDescendants(server.processId(), SIGSTOP);
    Connection connection(server.info("/"), 200ms);
    QCOMPARE(connection.connect(), IConnection::ConnectUnreachable);
    QCOMPARE(connection.errorString(), "The server does not answer.");
}

template<typename Connection>
void checkStop(TestServer::Kind kind)
{
    const Folder folder;
    const TestServer server(kind);
    Connection connection(server.info(folder.path()), 24h);
    QCOMPARE(connection.connect(), IConnection::ConnectOk);
    const auto stream = connection.openWrite("a");
    QVERIFY(stream->isValid());

    const std::atomic<bool> stopped = true;
    connection.setStopFlag(&stopped);
    signalDescendants(server.processId(), SIGSTOP);
    QVERIFY(!writeAll(*stream, "never confirmed"));
    QVERIFY(!connection.reconnect());
}

} // namespace

/// The time-out and Stop each end a wait without the other's help.
class SilentServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_ISOLATION(); }
    void ftpTimesOut() { checkTimeOut<FtpConnection>(TestServer::Vsftpd); }
    void sftpTimesOut() { checkTimeOut<SftpConnection>(TestServer::Sshd); }
    void ftpStops() { checkStop<FtpConnection>(TestServer::Vsftpd); }
    void sftpStops() { checkStop<SftpConnection>(TestServer::Sshd); }
};

int main(int argc, char **argv)
{
    return runTest<SilentServerTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "SilentServerTest.moc"
