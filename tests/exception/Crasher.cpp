// Crashes in the way that its argument names.

#include "exception/ExceptionHandler.h"
#include "platform/Folders.h"
#include "platform/Identity.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/mman.h>
#include <sys/resource.h>

#include <thread>

namespace {

void writeToForbiddenMemory()
{
    void *page = ::mmap(nullptr, 1, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char *>(page) = 1;
}

void overflowStack()
{
    static void (*volatile again)() = overflowStack;
    [[maybe_unused]] volatile char frame[1024];
    again();
    frame[0] = 1;
}

void limit(int resource, rlim_t value)
{
    const rlimit both = {value, value};
    ::setrlimit(resource, &both);
}

} // namespace

int main(int argc, char **argv)
{
    limit(RLIMIT_CORE, 0);
    limit(RLIMIT_STACK, 8 << 20);
    const QCoreApplication application(argc, argv);
    Identity::apply("Crash Dummy");
    Brackwin::ExceptionHandler handler;
    handler.initExceptionHandler();

    const QString way = QCoreApplication::arguments().value(1);
    if (way == "abort")
        std::abort();
    if (way == "stack overflow")
        overflowStack();
    if (way == "stack overflow in a thread")
        const std::jthread worker(overflowStack);
    if (way == "two threads")
        const std::jthread first(writeToForbiddenMemory), second(writeToForbiddenMemory);
    if (way == "temporary folder cleared")
        QDir().rmdir(Folders::temporary().value());
    writeToForbiddenMemory();
}
