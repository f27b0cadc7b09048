#pragma once

#include <QScopeGuard>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

/// Makes the permissions of files hold for this thread, even as root, while the result lives.
[[nodiscard]] inline auto obeyPermissions()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> held = {};
    ::syscall(SYS_capget, &header, held.data());
    auto reduced = held;
    reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header, reduced.data());
    return qScopeGuard([header, held]() mutable { ::syscall(SYS_capset, &header, held.data()); });
}
