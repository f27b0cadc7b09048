#include "exception/ExceptionHandler.h"

#include "platform/FileDescriptor.h"
#include "platform/Folders.h"
#include "platform/Programs.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr std::array fatalSignals = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};
constexpr int maxFrames = 64;
constexpr size_t handlerStackSize = 256 * 1024;

/// Writes text with no more than a signal handler may use.
class DumpWriter
{
public:
    explicit DumpWriter(const char *path)
        : m_file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR))
    {}

    DumpWriter &operator<<(std::string_view text)
    {
        m_failed |= ::write(m_file.get(), text.data(), text.size()) != std::ssize(text);
        return *this;
    }

    DumpWriter &operator<<(uintptr_t offset)
    {
        std::array<char, 24> digits;
        char *end = std::to_chars(digits.begin(), digits.end(), offset, 16).ptr;
        return *this << "0x" << std::string_view(digits.data(), end);
    }

    bool close() { return m_file.close() && !m_failed; }

private:
    FileDescriptor m_file;
    bool m_failed = false;
};

/// What happens at a crash. All texts are made beforehand: by then the heap cannot be trusted.
class CrashReport
{
public:
    explicit CrashReport(const QString &folder)
        : m_folder(QFile::encodeName(folder))
        , m_dumpPath(m_folder + '/' + m_program + '-' + QByteArray::number(::getpid()) + ".dmp")
    {
        // The first call loads the unwinder, which a signal handler could not do.
        void *frame = nullptr;
        ::backtrace(&frame, 1);
    }

    void make(int signal) const
    {
        // The system may have cleared the folder away since the program started.
        if (Folders::makePrivate(m_folder.constData()) && writeDump(signal))
            startReporter();
    }

private:
    bool writeDump(int signal) const
    {
        DumpWriter dump(m_dumpPath.constData());
        dump << "Signal: SIG" << ::sigabbrev_np(signal) << "\nVersion: " << m_version.constData()
             << "\nBacktrace:\n";
        std::array<void *, maxFrames> frames;
        const int count = ::backtrace(frames.data(), maxFrames);
        for (int i = 0; i < count; ++i)
            writeFrame(dump, frames[i]);
        return dump.close();
    }

    /// The file's name and the offset in it, as addr2line wants them.
    void writeFrame(DumpWriter &dump, void *address) const
    {
        dl_find_object found = {};
        if (::_dl_find_object(address, &found) != 0) {
            dump << "?\n";
            return;
        }
        const link_map &file = *found.dlfo_link_map;
        dump << (*file.l_name ? ::basename(file.l_name) : m_program.constData()) << "+"
             << reinterpret_cast<uintptr_t>(address) - file.l_addr << "\n";
    }

    void startReporter() const
    {
        // Plain fork() would take locks that the crashed code may hold.
        if (::_Fork() != 0)
            return;
        // The reporter outlives this process: it must not keep its ports, locks or terminal.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::setsid();
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl(m_reporter.constData(), m_reporter.constData(), m_product.constData(),
                m_version.constData(), m_dumpPath.constData(), nullptr);
        ::_exit(EXIT_FAILURE);
    }

    const QByteArray m_product = QCoreApplication::applicationName().toLatin1();
    const QByteArray m_version = QCoreApplication::applicationVersion().toLatin1();
    const QByteArray m_program =
        QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const QByteArray m_reporter = QFile::encodeName(Programs::path(Programs::errorReporter));
    const QByteArray m_folder;
    const QByteArray m_dumpPath;
};

std::atomic<const CrashReport *> activeReport = nullptr;

void handleFatalSignal(int signal)
{
    // Of several threads that crash, the first reports and ends the process.
    static std::atomic_flag crashed;
    while (crashed.test_and_set())
        ::pause();

    if (const CrashReport *report = activeReport)
        report->make(signal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

/// The calling thread's alternate signal stack, for when its own has overflowed, while it exists.
/// Every thread needs one of its own: a new thread starts without.
class SignalStack
{
public:
    SignalStack()
        : m_memory(::mmap(nullptr, handlerStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0))
    {
        if (m_memory == MAP_FAILED)
            return;
        const stack_t stack = {.ss_sp = m_memory, .ss_flags = 0, .ss_size = handlerStackSize};
        m_installed = ::sigaltstack(&stack, &m_previous) == 0;
    }

    ~SignalStack()
    {
        if (m_installed)
            ::sigaltstack(&m_previous, nullptr);
        if (m_memory != MAP_FAILED)
            ::munmap(m_memory, handlerStackSize);
    }

    SignalStack(const SignalStack &) = delete;
    SignalStack &operator=(const SignalStack &) = delete;

private:
    void *m_memory;
    stack_t m_previous = {};
    bool m_installed = false;
};

struct ThreadStart
{
    void *(*routine)(void *);
    void *argument;
};

void *startWithSignalStack(void *start)
{
    const std::unique_ptr<ThreadStart> own(static_cast<ThreadStart *>(start));
    // A thread that pthread_exit() ends unwinds through here too, so its stack is freed then.
    const SignalStack stack;
    return own->routine(own->argument);
}

} // namespace

/// Every thread of the process, whoever starts it (Qt, the standard library, this program), is
/// started here, so that a stack overflow in any of them is reported as one in the main thread is.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              void *(*routine)(void *), void *argument)
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!activeReport)
        return create(thread, attributes, routine, argument);

    auto start = std::make_unique<ThreadStart>(ThreadStart{routine, argument});
    const int result = create(thread, attributes, startWithSignalStack, start.get());
    if (result == 0)
        start.release();
    return result;
}

namespace Brackwin {

class ExceptionHandler::Installation
{
public:
    explicit Installation(const QString &folder)
        : m_report(folder)
    {
        activeReport = &m_report;

        struct sigaction action = {};
        action.sa_handler = handleFatalSignal;
        action.sa_flags = SA_ONSTACK;
        // With every signal blocked, a fault in the handler itself ends the process at once.
        ::sigfillset(&action.sa_mask);
        for (size_t i = 0; i < fatalSignals.size(); ++i)
            ::sigaction(fatalSignals[i], &action, &m_previousActions[i]);
    }

    ~Installation()
    {
        for (size_t i = 0; i < fatalSignals.size(); ++i)
            ::sigaction(fatalSignals[i], &m_previousActions[i], nullptr);
        activeReport = nullptr;
    }

private:
    const CrashReport m_report;
    const SignalStack m_stack; ///< Of the thread that puts the handler in force.
    std::array<struct sigaction, fatalSignals.size()> m_previousActions = {};
};

ExceptionHandler::ExceptionHandler() = default;

ExceptionHandler::~ExceptionHandler() = default;

void ExceptionHandler::initExceptionHandler()
{
    if (const auto folder = Folders::temporary(); folder && !m_installation)
        m_installation = std::make_unique<Installation>(*folder);
}

} // namespace Brackwin
