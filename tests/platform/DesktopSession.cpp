#include "tests/platform/DesktopSession.h"

#include "tests/support/Patience.h"

#include <QDir>

#include <csignal>

namespace {

constexpr char busConfiguration[] = R"(<busconfig>
  <listen>unix:tmpdir=%1</listen>
  <servicedir>%1/services</servicedir>
  <policy context="default">
    <allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/>
  </policy>
</busconfig>)";

constexpr char prompterFile[] = "services/org.gnome.keyring.SystemPrompter.service";
// The bus waits for this prompter to appear, and it never does.
constexpr char silentPrompter[] =
    "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/bin/true\n";

bool serviceIsOnTheBus()
{
    QProcess query;
    query.start("dbus-send",
                {"--print-reply", "--dest=org.freedesktop.DBus", "/",
                 "org.freedesktop.DBus.GetNameOwner", "string:org.freedesktop.secrets"});
    return query.waitForFinished(patienceMs) && query.exitCode() == 0;
}

} // namespace

DesktopSession::DesktopSession()
{
    m_folder.write("bus.conf", QString(busConfiguration).arg(m_folder.path()).toUtf8());
    m_folder.write("services/");
    m_bus.start("dbus-run-session", {"--config-file", m_folder.path("bus.conf"), "--", "sh", "-c",
                                     "echo $DBUS_SESSION_BUS_ADDRESS; exec cat"});
    if (!m_bus.waitForReadyRead(patienceMs))
        qFatal("Cannot start a session bus: %s", m_bus.readAllStandardError().constData());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", m_folder.path("data"));
    m_keyring.setProcessEnvironment(environment);
}

DesktopSession::~DesktopSession()
{
    static_cast<void>(stopKeyring());
    m_bus.closeWriteChannel();
    m_bus.waitForFinished(patienceMs);
}

bool DesktopSession::startKeyring(KeyringState state)
{
    if (!stopKeyring())
        return false;
    QStringList arguments = {"--foreground", "--components=secrets"};
    if (state == Unlocked)
        arguments.append("--unlock");
    m_keyring.start("gnome-keyring-daemon", arguments);
    m_keyring.write("login password");
    m_keyring.closeWriteChannel();
    return QTest::qWaitFor(serviceIsOnTheBus, patienceMs);
}

bool DesktopSession::stopKeyring()
{
    m_keyring.kill();
    m_keyring.waitForFinished(patienceMs);
    return QTest::qWaitFor([] { return !serviceIsOnTheBus(); }, patienceMs);
}

void DesktopSession::freezeKeyring() const
{
    if (m_keyring.state() == QProcess::Running)
        ::kill(pid_t(m_keyring.processId()), SIGSTOP);
}

void DesktopSession::thawKeyring() const
{
    if (m_keyring.state() == QProcess::Running)
        ::kill(pid_t(m_keyring.processId()), SIGCONT);
}

void DesktopSession::leavePromptsOpen() const
{
    m_folder.write(prompterFile, silentPrompter);
}

bool DesktopSession::reset()
{
    QFile::remove(m_folder.path(prompterFile));
    return stopKeyring() && QDir(m_folder.path("data")).removeRecursively();
}
