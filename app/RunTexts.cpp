#include "app/RunTexts.h"

#include <QHash>

#include <cmath>

namespace {

constexpr int secondsPerMinute = 60;
constexpr int secondsPerHour = 3600;
constexpr int minutesPerHour = 60;
constexpr int minutesPerDay = 1440;
constexpr int kilobyte = 1024;
constexpr int megabyte = 1024 * 1024;

/// In whole units, which are singular only when it is exactly one.
QString roughSpan(qint64 minutes)
{
    const auto count = [minutes](int unit, const QString &name) {
        return QString("%1 %2%3").arg(minutes / unit).arg(name, minutes == unit ? "" : "s");
    };
    if (minutes < minutesPerHour)
        return count(1, "minute");
    return minutes < minutesPerDay ? count(minutesPerHour, "hour") : count(minutesPerDay, "day");
}

/// `amount` in `unit`s, rounded to one part in `parts`.
QString rounded(qint64 amount, double unit, double parts)
{
    return QString::number(std::floor(double(amount) / unit * parts + 0.5) / parts);
}

QString duration(qint64 seconds)
{
    if (seconds < secondsPerMinute)
        return QString::number(seconds) + " sec";
    if (seconds < secondsPerHour)
        return rounded(seconds, secondsPerMinute, 10) + " minutes";
    return rounded(seconds, secondsPerHour, 10) + " hours";
}

QStringList named(const QList<QDateTime> &steps, const QString &format)
{
    QStringList names;
    names.reserve(steps.size());
    for (const QDateTime &step : steps)
        names << step.toString(format);
    return names;
}

QHash<QString, int> countsOf(const QStringList &names)
{
    QHash<QString, int> counts;
    for (const QString &name : names)
        ++counts[name];
    return counts;
}

} // namespace

QString RunTexts::lastRun(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid())
        return "Task not run.";
    const qint64 minutes = time.secsTo(now) / secondsPerMinute;
    return time.toString() + (minutes > 1 ? " (" + roughSpan(minutes) + " ago)." : QString());
}

QString RunTexts::nextRun(const QDateTime &time, const QDateTime &now)
{
    const qint64 minutes = now.secsTo(time) / secondsPerMinute;
    return time.toString() + " (" + (minutes > 0 ? roughSpan(minutes) : "scheduled to run") + ").";
}

QString RunTexts::startTime(const QDateTime &time, const QDateTime &now)
{
    return time.toString() + " (" + duration(time.secsTo(now)) + ")";
}

// A run's walk and the state that it leaves are often within one second, and a run on another
// day can come at the same time; only those names grow, so that the others stay short.
QStringList RunTexts::stepNames(const QList<QDateTime> &steps)
{
    QStringList names = named(steps, "ddd MMM d HH:mm:ss yyyy");
    const QStringList precise = named(steps, "ddd MMM d HH:mm:ss.zzz yyyy");
    const QHash<QString, int> sameSecond = countsOf(names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (sameSecond.value(names[i]) > 1)
            names[i] = precise[i];
    }

    const QHash<QString, int> sameName = countsOf(names);
    QHash<QString, int> numbered;
    for (QString &name : names) {
        if (sameName.value(name) > 1) {
            const int number = ++numbered[name];
            name += QString(" (%1)").arg(number);
        }
    }
    return names;
}

QString RunTexts::timeLeft(qint64 seconds)
{
    return seconds < 0 ? QString() : duration(seconds);
}

QString RunTexts::transferRate(qint64 bytesPerSecond)
{
    if (bytesPerSecond < 0)
        return {};
    if (bytesPerSecond < kilobyte / 2)
        return QString::number(bytesPerSecond) + "Bps";
    if (bytesPerSecond < megabyte / 2)
        return rounded(bytesPerSecond, kilobyte, 100) + "KBps";
    return rounded(bytesPerSecond, megabyte, 100) + "MBps";
}
