#include "engine/RunContext.h"

#include "engine/Logging.h"
#include "platform/Settings.h"

#include <QThread>

namespace {

bool waitSeconds(int seconds, const std::atomic<bool> &cancelled)
{
    constexpr int stepsPerSecond = 10;
    for (qint64 step = 0; step < qint64(seconds) * stepsPerSecond && !cancelled; ++step)
        QThread::msleep(1000 / stepsPerSecond);
    return !cancelled;
}

} // namespace

bool reconnectWithPolicy(IConnection &connection, const std::atomic<bool> &cancelled)
{
    if (cancelled)
        return false;
    if (connection.reconnect())
        return true;

    const int attempts = Settings::autoReconnect.value() ? Settings::reconnectAttempts.value() : 0;
    const int delay = Settings::reconnectDelay.value();
    for (int attempt = 0; attempt < attempts && waitSeconds(delay, cancelled); ++attempt) {
        if (connection.reconnect())
            return true;
    }
    return false;
}

void RunContext::begin(const QString &logPath)
{
    m_log.setFileName(logPath);
    m_log.open(QFile::WriteOnly);
    m_failureCount = 0;
    m_firstFailure.clear();
}

void RunContext::noteFailure(const QString &line)
{
    if (m_failureCount++ == 0)
        m_firstFailure = line;
}

void RunContext::end()
{
    m_log.close();
    m_lostConnections.clear();
}

void RunContext::writeLog(const QString &line)
{
    if (m_log.isOpen())
        m_log.write(line.toUtf8() + "\r\n");
}

void RunContext::flushLog()
{
    if (m_log.isOpen())
        m_log.flush();
}

bool RunContext::reconnect(IConnection &connection)
{
    const bool connected = m_lostConnections.remove(&connection)
                               ? !m_cancelled && connection.reconnect()
                               : reconnectWithPolicy(connection, m_cancelled);
    qCDebug(lcRun).noquote() << "Reconnected:" << connected << connection.failureReason();
    if (!connected)
        m_lostConnections.insert(&connection);
    return connected;
}

std::optional<Brackwin::FileInfo> RunContext::fileInfo(IConnection &connection, const QString &path)
{
    return retry(connection, [&] { return connection.fileInfo(path); });
}

std::optional<bool> RunContext::existsDir(IConnection &connection, const QString &path)
{
    return retry(connection, [&] { return connection.existsDir(path); });
}
