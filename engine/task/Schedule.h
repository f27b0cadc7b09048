#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QList>

/// Says when a task runs by itself. All its times are local. The setters check nothing and keep
/// the given order; nextRun() sorts the times in place, and description() every list it shows.
class Schedule
{
    Q_DECLARE_TR_FUNCTIONS(Schedule)

public:
    enum Type : int { Manual = 0, Realtime = 1, Daily = 2, Weekly = 3, Monthly = 4 };
    enum DailyMode : int { DailyAtTimes = 0, DailyInterval = 1 };
    enum MonthlyMode : int { MonthlyOnDays = 0, MonthlyOnWeekday = 1 };

    /// The value of monthlyWeek() for a weekday's last occurrence in its month.
    static constexpr int lastWeek = 5;

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    bool isRealtime() const { return m_type == Realtime; }

    DailyMode dailyMode() const { return m_dailyMode; }
    void setDailyMode(DailyMode mode) { m_dailyMode = mode; }
    QList<QTime> times() const { return m_times; }
    void setTimes(const QList<QTime> &times) { m_times = times; }
    /// The window of `DailyInterval`. It passes midnight unless it starts before its end.
    QTime startTime() const { return m_startTime; }
    void setStartTime(QTime time) { m_startTime = time; }
    QTime endTime() const { return m_endTime; }
    void setEndTime(QTime time) { m_endTime = time; }
    /// Read as hours and minutes.
    QTime interval() const { return m_interval; }
    void setInterval(QTime interval) { m_interval = interval; }

    QList<Qt::DayOfWeek> weeklyDays() const { return m_weeklyDays; }
    void setWeeklyDays(const QList<Qt::DayOfWeek> &days) { m_weeklyDays = days; }
    QTime weeklyTime() const { return m_weeklyTime; }
    void setWeeklyTime(QTime time) { m_weeklyTime = time; }

    MonthlyMode monthlyMode() const { return m_monthlyMode; }
    void setMonthlyMode(MonthlyMode mode) { m_monthlyMode = mode; }
    QList<int> monthDays() const { return m_monthDays; }
    void setMonthDays(const QList<int> &days) { m_monthDays = days; }
    QList<Qt::DayOfWeek> monthlyWeekDays() const { return m_monthlyWeekDays; }
    void setMonthlyWeekDays(const QList<Qt::DayOfWeek> &days) { m_monthlyWeekDays = days; }
    /// Which occurrence of the weekday in its month: 1 to 4, or `lastWeek`.
    int monthlyWeek() const { return m_monthlyWeek; }
    void setMonthlyWeek(int week) { m_monthlyWeek = week; }
    QTime monthlyTime() const { return m_monthlyTime; }
    void setMonthlyTime(QTime time) { m_monthlyTime = time; }

    /// Whether a run time that passed while the program was not running counts as due.
    bool runMissed() const { return m_runMissed; }
    void setRunMissed(bool runMissed) { m_runMissed = runMissed; }

    /// The first run after `from` (in `DailyInterval`: at or after it); invalid when there is none.
    QDateTime nextRun(const QDateTime &from) const;

    /// The sentence that describes the schedule to the user.
    QString description() const;

    bool operator==(const Schedule &other) const = default;

    friend QDataStream &operator<<(QDataStream &stream, const Schedule &schedule);
    friend QDataStream &operator>>(QDataStream &stream, Schedule &schedule);

private:
    bool runsOn(QDate date) const;
    QDateTime nextRunAt(const QList<QTime> &times, const QDateTime &from) const;
    QDateTime nextIntervalRun(const QDateTime &from) const;
    QString intervalDescription() const;
    QString monthlyDaysDescription() const;

    Type m_type = Manual;
    DailyMode m_dailyMode = DailyAtTimes;
    QTime m_startTime{8, 0};
    QTime m_endTime{18, 0};
    QTime m_interval{2, 0};
    // The order of a list means nothing, so the const functions that read one may sort it.
    mutable QList<QTime> m_times;
    mutable QList<Qt::DayOfWeek> m_weeklyDays;
    QTime m_weeklyTime{8, 0};
    MonthlyMode m_monthlyMode = MonthlyOnDays;
    mutable QList<int> m_monthDays;
    mutable QList<Qt::DayOfWeek> m_monthlyWeekDays;
    int m_monthlyWeek = 1;
    QTime m_monthlyTime{8, 0};
    bool m_runMissed = false;
};

/// The number with its English suffix: "1st", "12th", "23rd".
QString ordinal(int number);
