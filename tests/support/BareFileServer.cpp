// A Lanvoy server without a window or settings: BareFileServer <password>

#include "lanvoy/Server.h"

#include <QCoreApplication>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>

namespace {

/// Makes the permissions of files hold for root too.
bool dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    return ::syscall(SYS_capset, &header, none.data()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!dropCapabilities() || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return 1;
    const QCoreApplication application(argc, argv);
    Server server(QCoreApplication::arguments().value(1));
    if (!server.listen()) {
        std::fprintf(stderr, "BareFileServer: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::puts("listening");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
