#include "engine/run/RunProgress.h"

#include <algorithm>
#include <limits>

using namespace std::chrono;

namespace {

constexpr seconds sampleInterval(3);

// A file can grow after it was scanned, so `done` can pass `total`.
int percentOf(qint64 done, qint64 total)
{
    return int(std::min(100.0 * done / total, 100.0));
}

} // namespace

void RunProgress::reset(Clock::time_point now)
{
    m_percent = -1;
    m_filePercent = 0;
    m_remainingSeconds = -1;
    m_bytesPerSecond = -1;
    m_applyStart = m_lastSampleTime = now;
    m_lastTotalProgress = 0;
}

void RunProgress::setFileProgress(qint64 done, qint64 total)
{
    if (total > 0)
        m_filePercent = percentOf(done, total);
}

void RunProgress::setTotalProgress(qint64 done, qint64 total, Clock::time_point now)
{
    if (total > 0)
        m_percent = percentOf(done, total);
    const auto sinceSample = floor<seconds>(now - m_lastSampleTime);
    if (sinceSample < sampleInterval)
        return;

    if (done > 0) {
        const double elapsed = floor<seconds>(now - m_applyStart).count();
        const double longest = std::numeric_limits<int>::max();
        m_remainingSeconds = int(std::clamp(elapsed * total / done - elapsed, 0.0, longest));
    }
    m_bytesPerSecond = std::max<qint64>(done - m_lastTotalProgress, 0) / sinceSample.count();
    m_lastTotalProgress = done;
    m_lastSampleTime = now;
}
