#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>

/// The desktop's Secret Service. Every call blocks, but only for a limited time.
class Keyring
{
public:
    enum Result {
        Done,
        NotFound,  ///< The service holds nothing under the key.
        NoService, ///< This desktop has none.
        Failed,    ///< It stayed locked, refused or did not answer.
    };

    /// `timeLimit` is for one call, and includes the time that the user takes to unlock.
    explicit Keyring(std::chrono::milliseconds timeLimit = std::chrono::seconds(45));

    [[nodiscard]] Result read(const QString &key, QString &secret);
    [[nodiscard]] Result write(const QString &key, const QString &secret);
    [[nodiscard]] Result remove(const QString &key);

private:
    class Request;
    /// `operation` may outlive the call, so it must own what it uses.
    Result perform(const QString &key, const std::function<Result(Request &)> &operation);

    const std::chrono::milliseconds m_timeLimit;
    QMutex m_mutex;
    // Secrets are asked for in runs; a run should cost one time limit or one prompt, not one each.
    QDeadlineTimer m_noCallsUntil;
    QDeadlineTimer m_noPromptsUntil;
};
