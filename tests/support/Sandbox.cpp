#include "tests/support/Sandbox.h"

#include "platform/FileDescriptor.h"
#include "platform/Folders.h"
#include "platform/Identity.h"

#include <QDir>
#include <QSettings>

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

bool makeNetworkPrivate()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM, 0));
    ifreq loopback = {};
    qstrcpy(loopback.ifr_name, "lo");
    loopback.ifr_flags = IFF_UP;
    return ::ioctl(socket.get(), SIOCSIFFLAGS, &loopback) == 0;
}

} // namespace

Sandbox::Sandbox(Isolation isolation)
{
    if (!m_folder.isValid())
        qFatal("Cannot make the test's folder.");
    isolated = isolation != FoldersOnly && makeMountsPrivate()
               && (isolation != PrivateNetwork || makeNetworkPrivate());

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
