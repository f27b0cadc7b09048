#pragma once

#include <chrono>
#include <functional>

/// Tells when to give up on a server that does not answer.
class SilenceTimer
{
public:
    using Duration = std::chrono::milliseconds;

    static constexpr Duration defaultLimit{30'000};
    static constexpr Duration limitWhenStopping{3'000};
    /// The longest that a wait may go without asking hasExpired().
    static constexpr int stepMsecs = 100;

    SilenceTimer(Duration limit, std::function<bool()> isStopRequested)
        : m_limit(limit)
        , m_isStopRequested(std::move(isStopRequested))
    {}

    void restart() { m_start = Clock::now(); }

    bool hasExpired() const
    {
        const auto silence = Clock::now() - m_start;
        return silence >= m_limit || (silence >= limitWhenStopping && m_isStopRequested());
    }

private:
    using Clock = std::chrono::steady_clock;

    Duration m_limit;
    std::function<bool()> m_isStopRequested;
    Clock::time_point m_start = Clock::now();
};
