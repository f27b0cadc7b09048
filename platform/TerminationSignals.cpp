#include "platform/TerminationSignals.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <csignal>

namespace {

// Never closed, as a handler in another thread may be about to write to it.
int wakeUp = -1;

void onSignal(int)
{
    const int error = errno;
    ::eventfd_write(wakeUp, 1);
    errno = error;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        // What the starter has the program ignore, as nohup does, stays ignored.
        struct sigaction current = {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(number, &action, nullptr);
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (wakeUp < 0)
        wakeUp = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeUp < 0)
        return;

    m_notifier.setSocket(wakeUp);
    m_notifier.setEnabled(true);
    connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
        if (eventfd_t count = 0; ::eventfd_read(wakeUp, &count) == 0)
            emit received();
    });
    setHandler(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier.isValid())
        setHandler(SIG_DFL);
}
