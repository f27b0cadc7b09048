#include "tests/support/Sandbox.h"

#include "platform/FileDescriptor.h"
#include "platform/Folders.h"
#include "platform/Identity.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>

namespace {

bool isolated = false;

bool makeMountsPrivate()
{
    return ::unshare(CLONE_NEWNS) == 0
           && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The file server and host discovery listen on fixed ports among those that the kernel hands to
// clients. A test's FTP data connection could get the file server's port as its own, and keep the
// next server of the test from listening there until the connection's time-out.
bool reserveServerPorts()
{
    QFile ports("/proc/sys/net/ipv4/ip_local_reserved_ports");
    return ports.open(QIODevice::WriteOnly) && ports.write("45454,54545\n") > 0 && ports.flush();
}

bool makeNetworkPrivate()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM, 0));
    ifreq loopback = {};
    qstrcpy(loopback.ifr_name, "lo");
    loopback.ifr_flags = IFF_UP;
    return ::ioctl(socket.get(), SIOCSIFFLAGS, &loopback) == 0 && reserveServerPorts();
}

// Removes the folder once the test program has ended in any way, also by a signal that leaves it no
// chance to clean up. The guard is forked before the program leaves the common mount namespace, so
// that it sees no mount that the test made inside the folder. It lives in a session of its own, so
// that Ctrl+C or a kill of the program's process group does not end it first.
void removeWhenEnded(const QString &folder)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        qFatal("Cannot guard the test's folder.");
    const QByteArray path = QFile::encodeName(folder);
    const pid_t guard = ::fork();
    if (guard < 0)
        qFatal("Cannot guard the test's folder.");
    if (guard > 0) {
        // The write end stays open for the program's life: its end is what the guard waits for.
        ::close(ends[0]);
        return;
    }
    ::setsid();
    const FileDescriptor nothing(::open("/dev/null", O_RDWR));
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(nothing.get(), standard);
    ::close(ends[1]);
    char byte;
    while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::execlp("rm", "rm", "-rf", "--", path.constData(), static_cast<char *>(nullptr));
    ::_exit(127);
}

// Debian's own file gives localhost an IPv6 address, which a look-up returns first. Whatever this
// computer's file says, names resolve as on a new installation, to the addresses of a network that
// has only the loopback interface.
bool useStockHostsFile(const QString &folder)
{
    const QString path = folder + "/hosts";
    QFile file(path);
    const QByteArray lines = "::1 localhost ip6-localhost ip6-loopback\n"
                             "127.0.0.1 localhost\n"
                             "ff02::1 ip6-allnodes\n"
                             "ff02::2 ip6-allrouters\n";
    return file.open(QFile::WriteOnly) && file.write(lines) == lines.size() && file.flush()
           && ::mount(QFile::encodeName(path).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr)
                  == 0;
}

} // namespace

Sandbox::Sandbox(Isolation isolation)
{
    if (!m_folder.isValid())
        qFatal("Cannot make the test's folder.");
    removeWhenEnded(m_folder.path());
    isolated = isolation != FoldersOnly && makeMountsPrivate()
               && (isolation != PrivateNetwork
                   || (makeNetworkPrivate() && useStockHostsFile(m_folder.path())));

    const std::pair<const char *, const char *> folders[] = {
        {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},  {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"},
    };
    for (const auto &[variable, name] : folders) {
        QDir(m_folder.path()).mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(m_folder.filePath(name)));
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "http_proxy",
                                 "https_proxy", "ftp_proxy", "all_proxy"})
        qunsetenv(variable);
    Identity::apply();
}

bool Sandbox::isIsolated()
{
    return isolated;
}

void Sandbox::reset()
{
    QSettings(Identity::organization, Identity::product).clear();
    QDir(Folders::data()).removeRecursively();
}

QString Sandbox::program(const QString &name)
{
    return PELLIMOR_PROGRAM_FOLDER "/" + name;
}
