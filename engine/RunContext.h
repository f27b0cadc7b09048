#pragma once

#include "connection/IConnection.h"

#include <QFile>
#include <QSet>

#include <atomic>

/// Tries to get a dropped location back, as often and as patiently as the user's settings allow.
/// Gives up within a second once `cancelled` is set.
[[nodiscard]] bool reconnectWithPolicy(IConnection &connection, const std::atomic<bool> &cancelled);

/// Makes a call and, if it fails, once more when `recover` says that is worth it.
template<typename Call, typename Recover>
[[nodiscard]] auto callTwiceIfNeeded(Call call, Recover recover)
{
    auto result = call();
    if (!result && recover())
        result = call();
    return result;
}

/// What all the phases of one run share: its log, its cancel flag and its way of reconnecting.
/// Only cancel() and isCancelled() may be called from outside the run's thread.
class RunContext
{
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    const std::atomic<bool> &cancelFlag() const { return m_cancelled; }

    /// Starts a run or a cycle with a new log. Without a log that can be written it goes on too.
    void begin(const QString &logPath);
    void end();
    void writeLog(const QString &line = {});
    void flushLog();
    /// Counts a file that an action has failed for, with the line that the log has of it.
    void noteFailure(const QString &line);
    int failureCount() const { return m_failureCount; }
    QString firstFailure() const { return m_firstFailure; }

    /// Applies the reconnect policy. A location for which that has failed is only tried once from
    /// then on, or each of the remaining files would sit out all the delays again.
    [[nodiscard]] bool reconnect(IConnection &connection);

    /// Makes a call to a location and, if it fails, once more after a successful reconnect.
    template<typename Call>
    [[nodiscard]] auto retry(IConnection &connection, Call call)
    {
        return callTwiceIfNeeded(call, [&] { return reconnect(connection); });
    }

    /// The questions that runs ask most, each with its retry.
    [[nodiscard]] std::optional<Brackwin::FileInfo> fileInfo(IConnection &connection,
                                                             const QString &path);
    [[nodiscard]] std::optional<bool> existsDir(IConnection &connection, const QString &path);

private:
    std::atomic<bool> m_cancelled = false;
    QFile m_log;
    QSet<const IConnection *> m_lostConnections;
    int m_failureCount = 0;
    QString m_firstFailure;
};
