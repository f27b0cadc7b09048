#include "engine/task/Schedule.h"
#include "tests/support/TestMain.h"

namespace {

Schedule ofType(Schedule::Type type)
{
    Schedule schedule;
    schedule.setType(type);
    return schedule;
}

Schedule daily(const QList<QTime> &times)
{
    Schedule schedule = ofType(Schedule::Daily);
    schedule.setTimes(times);
    return schedule;
}

Schedule every(QTime interval, QTime start, QTime end)
{
    Schedule schedule = ofType(Schedule::Daily);
    schedule.setDailyMode(Schedule::DailyInterval);
    schedule.setInterval(interval);
    schedule.setStartTime(start);
    schedule.setEndTime(end);
    return schedule;
}

Schedule weekly(const QList<Qt::DayOfWeek> &days)
{
    Schedule schedule = ofType(Schedule::Weekly);
    schedule.setWeeklyDays(days);
    schedule.setWeeklyTime({7, 0});
    return schedule;
}

Schedule monthly(const QList<int> &days)
{
    Schedule schedule = ofType(Schedule::Monthly);
    schedule.setMonthDays(days);
    return schedule;
}

Schedule monthly(int week, Qt::DayOfWeek day)
{
    Schedule schedule = ofType(Schedule::Monthly);
    schedule.setMonthlyMode(Schedule::MonthlyOnWeekday);
    schedule.setMonthlyWeek(week);
    schedule.setMonthlyWeekDays({day});
    return schedule;
}

/// A moment of 2025, which began on a Wednesday.
QDateTime at(const QString &dayAndTime)
{
    return QDateTime::fromString("2025-" + dayAndTime, "yyyy-MM-dd HH:mm");
}

} // namespace

class ScheduleTest : public QObject
{
    Q_OBJECT

private slots:
    void nextRun_data();
    void nextRun();
    void description_data();
    void description();
};

void ScheduleTest::nextRun_data()
{
    QTest::addColumn<Schedule>("schedule");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("expected");
    const auto row = [](const char *name, const Schedule &schedule, const char *from,
                        const char *expected) {
        QTest::newRow(name) << schedule << at(from) << at(expected);
    };
    const char *never = "";

    row("manual", Schedule(), "01-06 07:00", never);
    row("real-time", ofType(Schedule::Realtime), "01-06 07:00", never);

    const Schedule twice = daily({{18, 0}, {8, 0}});
    row("before the times", twice, "01-06 07:00", "01-06 08:00");
    row("on a time", twice, "01-06 08:00", "01-06 18:00");
    row("after the times", twice, "01-06 19:00", "01-07 08:00");
    row("no times", daily({}), "01-06 07:00", never);
    row("a time that the clocks skip", daily({{2, 30}}), "03-29 12:00", "03-30 03:30");

    const Schedule byDay = every({2, 0}, {8, 0}, {18, 0});
    row("before the window", byDay, "01-06 07:00", "01-06 08:00");
    row("between steps", byDay, "01-06 09:10", "01-06 10:00");
    row("on a step", byDay, "01-06 10:00", "01-06 10:00");
    row("a step on the end", byDay, "01-06 16:30", "01-06 18:00");
    row("after the window", byDay, "01-06 18:30", "01-07 08:00");
    row("a step beyond the end", every({3, 0}, {8, 0}, {18, 0}), "01-06 17:30", "01-07 08:00");
    const Schedule byNight = every({3, 0}, {22, 0}, {4, 0});
    row("before the night", byNight, "01-06 12:00", "01-06 22:00");
    row("before midnight", byNight, "01-06 23:30", "01-07 01:00");
    row("after midnight", byNight, "01-06 02:30", "01-06 04:00");
    row("after the night", byNight, "01-06 04:30", "01-06 22:00");
    row("a full day", every({7, 0}, {8, 0}, {8, 0}), "01-06 05:30", "01-06 08:00");
    row("no step, inside", every({0, 0}, {8, 0}, {18, 0}), "01-06 09:00", never);
    row("no step, outside", every({0, 0}, {8, 0}, {18, 0}), "01-06 07:00", "01-06 08:00");

    row("later this week", weekly({Qt::Friday, Qt::Tuesday}), "01-06 09:00", "01-07 07:00");
    row("a week on", weekly({Qt::Monday}), "01-06 09:00", "01-13 07:00");
    row("no weekdays", weekly({}), "01-06 09:00", never);

    row("later this month", monthly({20, 10}), "01-06 09:00", "01-10 08:00");
    row("a day that February lacks", monthly({31}), "01-31 09:00", "03-31 08:00");
    row("a day that no month has", monthly({32}), "01-31 09:00", never);
    row("a first Monday five weeks on", monthly(1, Qt::Monday), "03-03 09:00", "04-07 08:00");
    row("a fourth Friday", monthly(4, Qt::Friday), "01-06 09:00", "01-24 08:00");
    row("a last Friday, the fifth", monthly(5, Qt::Friday), "01-06 09:00", "01-31 08:00");
    row("a last Friday, the fourth", monthly(5, Qt::Friday), "02-01 09:00", "02-28 08:00");
}

void ScheduleTest::nextRun()
{
    QFETCH(Schedule, schedule);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, expected);
    QCOMPARE(schedule.nextRun(from), expected);
}

void ScheduleTest::description_data()
{
    QTest::addColumn<Schedule>("schedule");
    QTest::addColumn<QString>("expected");
    const QString runs = "Task scheduled to run ";

    QTest::newRow("manual") << Schedule() << "No task scheduling enabled.";
    QTest::newRow("real-time") << ofType(Schedule::Realtime)
                               << runs + "continuously using Real-time backup.";
    QTest::newRow("times") << daily({{18, 0}, {8, 0}}) << runs + "daily at: 08:00 AM, 06:00 PM.";
    QTest::newRow("no times") << daily({}) << runs + "daily at: ";
    QTest::newRow("interval") << every({2, 1}, {8, 0}, {18, 0})
                              << runs + "every 2 hours 1 minute between 08:00 AM - 06:00 PM.";
    QTest::newRow("minutes") << every({0, 30}, {0, 0}, {12, 0})
                             << runs + "every 30 minutes between 12:00 AM - 12:00 PM.";
    QTest::newRow("weekly") << weekly({Qt::Wednesday, Qt::Monday})
                            << runs + "weekly at 07:00 AM on Monday, Wednesday.";
    QTest::newRow("days") << monthly({31, 1, 2, 4, 11, 13, 23})
                          << runs
                                 + "monthly at 08:00 AM on the 1st, 2nd, 4th, 11th, 13th, 23rd, "
                                   "31st of the month.";
    QTest::newRow("weekday") << monthly(5, Qt::Friday)
                             << runs + "monthly at 08:00 AM on the last Friday of the month.";
}

void ScheduleTest::description()
{
    QFETCH(Schedule, schedule);
    QTEST(schedule.description(), "expected");
}

int main(int argc, char **argv)
{
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    return runTest<ScheduleTest>(argc, argv);
}

#include "ScheduleTest.moc"
