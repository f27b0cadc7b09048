#include "models/ConnectionThread.h"

#include <QThread>

#include <vector>

namespace {

/// Longer than a connection takes to give up on a server that does not answer.
constexpr std::chrono::seconds endingTimeLimit(10);

/// The threads of connections that nobody waits for. Each ends by itself, a few seconds after a
/// server that does not answer is given up on; the program's end waits for those that have not,
/// so that none is cut off while it closes its connection.
class LeftThreads
{
public:
    ~LeftThreads()
    {
        // One that is stuck all the same, as in a lookup of the server's name, is left to the
        // system: destroying a running thread would end the program at once.
        for (auto &thread : m_threads) {
            if (!thread->wait(QDeadlineTimer(endingTimeLimit)))
                static_cast<void>(thread.release());
        }
    }

    void add(std::unique_ptr<QThread> thread)
    {
        std::erase_if(m_threads, [](const auto &left) { return left->isFinished(); });
        m_threads.push_back(std::move(thread));
    }

private:
    std::vector<std::unique_ptr<QThread>> m_threads;
};

LeftThreads &leftThreads()
{
    static LeftThreads threads;
    return threads;
}

} // namespace

ConnectionThread::ConnectionThread(std::unique_ptr<IConnection> connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_stop(std::make_shared<std::atomic<bool>>(false))
    , m_thread(new QThread)
    , m_worker(new QObject)
{
    // With the flag set, a server that stays silent is given up on within seconds.
    m_connection->setStopFlag(m_stop.get());
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

ConnectionThread::~ConnectionThread()
{
    *m_stop = true;
    // The connection ends in its own thread, after whatever it is doing now.
    post([connection = std::move(m_connection), stop = m_stop]() mutable {
        connection->disconnect();
        connection.reset();
        QThread::currentThread()->quit();
    });
    leftThreads().add(std::unique_ptr<QThread>(m_thread));
}

void ConnectionThread::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
}
