#include "engine/task/Schedule.h"

#include "engine/task/ReadList.h"

#include <QLocale>

#include <algorithm>

namespace {

constexpr int daysPerWeek = 7;
constexpr qint64 msPerDay = 24 * 3600 * 1000;
// Any day that a schedule can name comes within this many days.
constexpr int searchedDays = 366;

qint64 localOffsetMs(qint64 msSinceEpoch)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).offsetFromUtc()) * 1000;
}

/// The first moment after `before` whose offset from UTC is that of `after`.
QDateTime momentOfChange(qint64 before, qint64 after)
{
    const qint64 changedOffset = localOffsetMs(after);
    while (after - before > 1) {
        const qint64 middle = before + (after - before) / 2;
        (localOffsetMs(middle) == changedOffset ? after : before) = middle;
    }
    return QDateTime::fromMSecsSinceEpoch(after);
}

/// When the clock on the wall shows `time` on `date`. Of the two such moments in the hour that the
/// clocks repeat in autumn, the first; for a time that they skip in spring, the jump, when the
/// clock passes it. So each time runs once, whichever moment the system would have picked for it.
QDateTime localMoment(QDate date, QTime time)
{
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // The day has the offset of the day before or that of the day after, or for a while both.
    const qint64 byEarlierOffset = wall - localOffsetMs(wall - msPerDay);
    const qint64 byLaterOffset = wall - localOffsetMs(wall + msPerDay);
    const auto shows = [wall](qint64 moment) { return moment + localOffsetMs(moment) == wall; };
    const auto [first, second] = std::minmax(byEarlierOffset, byLaterOffset);
    if (shows(first))
        return QDateTime::fromMSecsSinceEpoch(first);
    if (shows(second))
        return QDateTime::fromMSecsSinceEpoch(second);
    return momentOfChange(first, second);
}

/// The list, which keeps its order from now on: the order of its values means nothing.
template<typename T>
const QList<T> &sortedInPlace(QList<T> &list)
{
    if (!std::is_sorted(list.cbegin(), list.cend()))
        std::sort(list.begin(), list.end());
    return list;
}

/// The texts of the values, then `closing`; nothing when there are no values.
template<typename T>
QString listText(const QList<T> &values, QString (*text)(T), const QString &closing)
{
    QStringList texts;
    for (const T &value : values)
        texts << text(value);
    return texts.isEmpty() ? QString() : texts.join(", ") + closing;
}

QString timeText(QTime time)
{
    return time.toString("hh:mm AP");
}

QString dayName(Qt::DayOfWeek day)
{
    return QLocale::c().dayName(day);
}

QString amountText(int amount, const QString &one, const QString &many)
{
    if (amount <= 0)
        return {};
    return amount == 1 ? one : many.arg(amount);
}

QList<Qt::DayOfWeek> readWeekDays(QDataStream &stream)
{
    QList<Qt::DayOfWeek> days;
    for (const qint32 day : readList<qint32>(stream))
        days << Qt::DayOfWeek(day >= Qt::Monday && day <= Qt::Sunday ? day : 0);
    return days;
}

} // namespace

QDateTime Schedule::nextRun(const QDateTime &from) const
{
    const QDateTime local = from.toLocalTime();
    if (m_type == Daily && m_dailyMode == DailyAtTimes)
        return nextRunAt(sortedInPlace(m_times), local);
    if (m_type == Daily && m_dailyMode == DailyInterval)
        return nextIntervalRun(local);
    if (m_type == Weekly)
        return nextRunAt({m_weeklyTime}, local);
    if (m_type == Monthly)
        return nextRunAt({m_monthlyTime}, local);
    return {};
}

bool Schedule::runsOn(QDate date) const
{
    const auto weekday = Qt::DayOfWeek(date.dayOfWeek());
    if (m_type == Daily)
        return true;
    if (m_type == Weekly)
        return m_weeklyDays.contains(weekday);
    if (m_monthlyMode == MonthlyOnDays)
        return m_monthDays.contains(date.day());
    if (m_monthlyMode != MonthlyOnWeekday || !m_monthlyWeekDays.contains(weekday))
        return false;
    if (m_monthlyWeek == lastWeek)
        return date.day() + daysPerWeek > date.daysInMonth();
    return (date.day() - 1) / daysPerWeek + 1 == m_monthlyWeek;
}

QDateTime Schedule::nextRunAt(const QList<QTime> &times, const QDateTime &from) const
{
    for (int days = 0; days <= searchedDays; ++days) {
        const QDate date = from.date().addDays(days);
        if (!runsOn(date))
            continue;
        for (const QTime time : times) {
            if (const QDateTime run = localMoment(date, time); from < run)
                return run;
        }
    }
    return {};
}

QDateTime Schedule::nextIntervalRun(const QDateTime &from) const
{
    const QDate today = from.date();
    const bool passesMidnight = m_startTime >= m_endTime;
    const QDate opened = from < localMoment(today, m_startTime) ? today.addDays(-1) : today;
    const QDateTime closes = localMoment(opened.addDays(passesMidnight ? 1 : 0), m_endTime);
    const QDateTime opensNext = localMoment(opened.addDays(1), m_startTime);
    if (closes < from)
        return opensNext;

    const int step = m_interval.hour() * 3600 + m_interval.minute() * 60;
    QDateTime run = localMoment(opened, m_startTime);
    if (run < from && step <= 0)
        return {};
    while (run < from)
        run = run.addSecs(step);
    return closes < run ? opensNext : run;
}

QString Schedule::description() const
{
    if (m_type == Realtime)
        return tr("Task scheduled to run continuously using Real-time backup.");
    if (m_type == Daily && m_dailyMode == DailyAtTimes)
        return tr("Task scheduled to run daily at: %1")
            .arg(listText(sortedInPlace(m_times), timeText, "."));
    if (m_type == Daily && m_dailyMode == DailyInterval)
        return intervalDescription();
    if (m_type == Weekly) {
        return tr("Task scheduled to run weekly at %1 on %2")
            .arg(timeText(m_weeklyTime), listText(sortedInPlace(m_weeklyDays), dayName, "."));
    }
    if (m_type == Monthly) {
        return tr("Task scheduled to run monthly at %1 on the %2")
            .arg(timeText(m_monthlyTime), monthlyDaysDescription());
    }
    return tr("No task scheduling enabled.");
}

QString Schedule::intervalDescription() const
{
    return tr("Task scheduled to run every %1%2between %3 - %4.")
        .arg(amountText(m_interval.hour(), tr("1 hour "), tr("%1 hours ")),
             amountText(m_interval.minute(), tr("1 minute "), tr("%1 minutes ")),
             timeText(m_startTime), timeText(m_endTime));
}

QString Schedule::monthlyDaysDescription() const
{
    const QString closing = tr(" of the month.");
    if (m_monthlyMode == MonthlyOnDays)
        return listText(sortedInPlace(m_monthDays), ordinal, closing);
    if (m_monthlyMode != MonthlyOnWeekday)
        return {};
    const QStringList weeks = {{},           tr("first "),  tr("second "),
                               tr("third "), tr("fourth "), tr("last ")};
    return weeks.value(m_monthlyWeek)
           + listText(sortedInPlace(m_monthlyWeekDays), dayName, closing);
}

QString ordinal(int number)
{
    static const QStringList suffixes = {"th", "st", "nd", "rd"};
    const bool isTeen = number % 100 / 10 == 1;
    return QString::number(number) + suffixes.value(isTeen ? 0 : number % 10, suffixes.first());
}

QDataStream &operator<<(QDataStream &stream, const Schedule &schedule)
{
    return stream << schedule.m_type << schedule.m_dailyMode << schedule.m_startTime
                  << schedule.m_endTime << schedule.m_interval << schedule.m_times
                  << schedule.m_weeklyDays << schedule.m_weeklyTime << schedule.m_monthlyMode
                  << schedule.m_monthDays << schedule.m_monthlyWeekDays << schedule.m_monthlyWeek
                  << schedule.m_monthlyTime << schedule.m_runMissed;
}

QDataStream &operator>>(QDataStream &stream, Schedule &schedule)
{
    stream >> schedule.m_type >> schedule.m_dailyMode >> schedule.m_startTime >> schedule.m_endTime
        >> schedule.m_interval;
    schedule.m_times = readList<QTime>(stream);
    schedule.m_weeklyDays = readWeekDays(stream);
    stream >> schedule.m_weeklyTime >> schedule.m_monthlyMode;
    schedule.m_monthDays = readList<int>(stream);
    schedule.m_monthlyWeekDays = readWeekDays(stream);
    return stream >> schedule.m_monthlyWeek >> schedule.m_monthlyTime >> schedule.m_runMissed;
}
