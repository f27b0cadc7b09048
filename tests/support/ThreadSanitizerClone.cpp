// QProcess starts a program through clone() with a child that shares the parent's memory until it
// executes the program, as vfork() does. ThreadSanitizer takes every clone() for a fork, and marks
// the parent, whose memory that child writes to, as a process that forked while it had threads:
// it ignores all that the parent's thread does from then on, and ends the parent as soon as it
// starts a thread. Such a child is started here without the sanitizer, as the kernel itself would.
// This file is compiled into each test program of the build with ThreadSanitizer only.

#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

namespace {

using Clone = int (*)(int (*)(void *), void *, int, void *, ...);

} // namespace

extern "C" __attribute__((visibility("default"))) int clone(int (*function)(void *), void *stack,
                                                            int flags, void *argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    auto *const parentTid = va_arg(rest, pid_t *);
    auto *const tls = va_arg(rest, void *);
    auto *const childTid = va_arg(rest, pid_t *);
    va_end(rest);

    static void *const libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    static const auto plain = reinterpret_cast<Clone>(dlsym(libc, "clone"));
    static const auto sanitized = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const bool sharesMemoryUntilExec = (flags & CLONE_VM) && !(flags & CLONE_THREAD);
    return (sharesMemoryUntilExec ? plain : sanitized)(function, stack, flags, argument, parentTid,
                                                       tls, childTid);
}
