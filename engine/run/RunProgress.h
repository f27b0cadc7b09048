#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>

/// The progress figures of a run. Its thread writes them, and any thread may read them.
class RunProgress
{
public:
    using Clock = std::chrono::steady_clock;

    /// Of all the bytes that the run copies; -1 while that cannot be told.
    int percent() const { return m_percent; }
    /// Of the current transfer.
    int filePercent() const { return m_filePercent; }
    /// These two are -1 while there is no estimate.
    int remainingSeconds() const { return m_remainingSeconds; }
    qint64 bytesPerSecond() const { return m_bytesPerSecond; }

    /// Forgets all figures, and measures from `now`.
    void reset(Clock::time_point now);
    void setFileProgress(qint64 done, qint64 total);
    void setTotalProgress(qint64 done, qint64 total, Clock::time_point now);

private:
    std::atomic<int> m_percent = -1;
    std::atomic<int> m_filePercent = 0;
    std::atomic<int> m_remainingSeconds = -1;
    std::atomic<qint64> m_bytesPerSecond = -1;
    Clock::time_point m_applyStart;
    Clock::time_point m_lastSampleTime;
    qint64 m_lastTotalProgress = 0;
};
