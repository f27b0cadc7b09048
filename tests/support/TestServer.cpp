#include "tests/support/TestServer.h"

#include "tests/support/Sandbox.h"

#include <csignal>

namespace {

constexpr int startTimeoutMsecs = 60'000;
constexpr const char *kindNames[] = {"sshd",
                                     "sshd-interactive",
                                     "vsftpd",
                                     "pyftpdlib",
                                     "pyftpdlib-faulty",
                                     "vsftpd-localtime",
                                     "vsftpd-tls",
                                     "pyftpdlib-plain",
                                     "pyftpdlib-undated",
                                     "pyftpdlib-nomdtm",
                                     "pyftpdlib-renaming",
                                     "pyftpdlib-noepsv",
                                     "pyftpdlib-tls",
                                     "sshd-unordered",
                                     "pyftpdlib-unpipelined",
                                     "pyftpdlib-hangup",
                                     "proftpd",
                                     "proftpd-localtime",
                                     "proftpd-listonly",
                                     "proftpd-pasvonly",
                                     "proftpd-sftp",
                                     "pure-ftpd",
                                     "dropbear"};
unsigned int nextPort = 2100;

QByteArray readProcFile(const QString &path)
{
    QFile file("/proc/" + path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestServer::TestServer(Kind kind, const QString &timeZone, ServerLimits limits)
    : m_kind(kind)
    , m_port(nextPort++)
{
    if (limits.connectionsPerAddress)
        m_limits.append(QString("per-address=%1").arg(limits.connectionsPerAddress));
    if (limits.idleSeconds)
        m_limits.append(QString("idle=%1").arg(limits.idleSeconds));
    if (!timeZone.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TZ", timeZone);
        m_process.setProcessEnvironment(environment);
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_state.path("log"));
    start();
}

TestServer::~TestServer()
{
    kill();
}

void TestServer::start()
{
    if (!Sandbox::isIsolated())
        qFatal("A test server needs a private network.");
    m_process.start(PELLIMOR_SERVE_SCRIPT, QStringList{kindNames[m_kind], QString::number(m_port),
                                                       m_state.path(), password}
                                               + m_limits);
    const auto hasSettled = [this] {
        return isListening() || m_process.state() == QProcess::NotRunning;
    };
    if (!QTest::qWaitFor(hasSettled, startTimeoutMsecs) || !isListening())
        qFatal("%s did not start: %s", kindNames[m_kind], log().constData());
}

void TestServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The process that was started outlives all the others, so its end says that they are gone.
    signalDescendants(processId(), SIGKILL);
    m_process.waitForFinished();
}

ConnectionInfo TestServer::info(const QString &path, unsigned int port) const
{
    const bool isSftp =
        QList{Sshd, InteractiveSshd, UnorderedSshd, ProftpdSftp, Dropbear}.contains(m_kind);
    return {isSftp ? ConnectionInfo::SftpConnection : ConnectionInfo::FtpConnection,
            host,
            path,
            port ? port : m_port,
            user,
            password};
}

void TestServer::discardHostKey() const
{
    m_state.remove("host_key");
}

// Read from the kernel's table, as a trial connection would show in the server's log.
bool TestServer::isListening() const
{
    return readProcFile("net/tcp").contains(
        QString::asprintf(":%04X 00000000:0000 0A", m_port).toLatin1());
}

void signalDescendants(qint64 processId, int signal)
{
    const QByteArray children = readProcFile(QString("%1/task/%1/children").arg(processId));
    for (const QByteArray &word : children.split(' ')) {
        if (const int child = word.toInt(); child > 0) {
            signalDescendants(child, signal);
            ::kill(child, signal);
        }
    }
}
