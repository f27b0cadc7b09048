#pragma once

#include "connection/IConnection.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

/// A connection that does its work in a thread of its own, so that a location that is slow to
/// answer, or never does, holds up nothing else. Questions are answered in the order asked.
class ConnectionThread : public QObject
{
public:
    /// Starts the thread. The connection is not connected yet.
    explicit ConnectionThread(std::unique_ptr<IConnection> connection, QObject *parent = nullptr);
    /// Drops the answers still to come, and leaves the thread to give up on the location and end.
    ~ConnectionThread() override;

    /// Runs `question` in the thread. `then` gets the answer in this object's thread, unless this
    /// object is gone by then.
    template<typename Answer>
    void ask(std::function<Answer(IConnection &)> question,
             std::function<void(const Answer &)> then);

private:
    void post(std::function<void()> work);

    std::shared_ptr<IConnection> m_connection;
    /// Set once nobody waits for the answers. The connection borrows it, so it lives as long.
    std::shared_ptr<std::atomic<bool>> m_stop;
    QThread *m_thread;
    QObject *m_worker; ///< Lives in the thread, which runs what is posted to it.
};

template<typename Answer>
void ConnectionThread::ask(std::function<Answer(IConnection &)> question,
                           std::function<void(const Answer &)> then)
{
    auto promise = std::make_shared<QPromise<Answer>>();
    auto *watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, then] {
        watcher->deleteLater();
        then(watcher->result());
    });
    watcher->setFuture(promise->future());
    post([promise, question, connection = m_connection, stop = m_stop] {
        promise->start();
        // Nobody waits for this one any more, and the location may not answer it.
        if (!*stop)
            promise->addResult(question(*connection));
        promise->finish();
    });
}
