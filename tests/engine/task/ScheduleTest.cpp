#include "engine/task/Schedule.h"
#include "tests/support/TestMain.h"

#include <algorithm>
#include <ctime>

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

/// A moment with its offset from UTC, as in "2025-10-26T02:30+02:00".
QDateTime moment(const char *text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

/// While it exists, local time is that of the zone.
class LocalZone
{
public:
    explicit LocalZone(const QByteArray &zone)
        : m_previous(qgetenv("TZ"))
    {
        use(zone);
    }
    ~LocalZone() { use(m_previous); }

private:
    static void use(const QByteArray &zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }

    const QByteArray m_previous;
};

template<typename T>
bool isSorted(const QList<T> &list)
{
    return std::is_sorted(list.begin(), list.end());
}

bool listsAreSorted(const Schedule &schedule)
{
    return isSorted(schedule.times()) && isSorted(schedule.weeklyDays())
           && isSorted(schedule.monthDays()) && isSorted(schedule.monthlyWeekDays());
}

} // namespace

class ScheduleTest : public QObject
{
    Q_OBJECT

private slots:
    void nextRun_data();
    void nextRun();
    void eachTimeRunsOnceWhenTheClocksChange_data();
    void eachTimeRunsOnceWhenTheClocksChange();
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
    row("a time that the clocks skip", daily({{2, 30}}), "03-29 12:00", "03-30 03:00");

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
    QVERIFY(isSorted(schedule.times()));
}

void ScheduleTest::eachTimeRunsOnceWhenTheClocksChange_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<QTime>>("times");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QList<QDateTime>>("runs");
    const QByteArray berlin = "Europe/Berlin";
    const QByteArray newYork = "America/New_York";
    const QDate berlinSpring(2025, 3, 30);
    const QDate berlinAutumn(2025, 10, 26);
    const QDate newYorkSpring(2025, 3, 9);
    const QDate newYorkAutumn(2025, 11, 2);

    // A skipped time runs at the jump, and with the jump's own time it makes one run.
    QTest::newRow("Berlin, skipped") << berlin << QList<QTime>{{2, 30}} << berlinSpring
                                     << QList{moment("2025-03-30T03:00+02:00")};
    QTest::newRow("Berlin, skipped and the jump's")
        << berlin << QList<QTime>{{2, 30}, {3, 0}} << berlinSpring
        << QList{moment("2025-03-30T03:00+02:00")};
    QTest::newRow("Berlin, skipped and later")
        << berlin << QList<QTime>{{2, 30}, {3, 30}} << berlinSpring
        << QList{moment("2025-03-30T03:00+02:00"), moment("2025-03-30T03:30+02:00")};
    QTest::newRow("New York, skipped")
        << newYork << QList<QTime>{{2, 0}, {2, 59}, {3, 15}} << newYorkSpring
        << QList{moment("2025-03-09T03:00-04:00"), moment("2025-03-09T03:15-04:00")};

    // A repeated time runs the first time round.
    QTest::newRow("Berlin, repeated") << berlin << QList<QTime>{{2, 30}} << berlinAutumn
                                      << QList{moment("2025-10-26T02:30+02:00")};
    QTest::newRow("Berlin, around the repeated hour")
        << berlin << QList<QTime>{{1, 59}, {2, 0}, {2, 59}, {3, 0}} << berlinAutumn
        << QList{moment("2025-10-26T01:59+02:00"), moment("2025-10-26T02:00+02:00"),
                 moment("2025-10-26T02:59+02:00"), moment("2025-10-26T03:00+01:00")};
    QTest::newRow("New York, repeated") << newYork << QList<QTime>{{1, 30}} << newYorkAutumn
                                        << QList{moment("2025-11-02T01:30-04:00")};
    QTest::newRow("New York, around the repeated hour")
        << newYork << QList<QTime>{{0, 59}, {1, 0}, {1, 59}, {2, 0}} << newYorkAutumn
        << QList{moment("2025-11-02T00:59-04:00"), moment("2025-11-02T01:00-04:00"),
                 moment("2025-11-02T01:59-04:00"), moment("2025-11-02T02:00-05:00")};
}

void ScheduleTest::eachTimeRunsOnceWhenTheClocksChange()
{
    QFETCH(QByteArray, zone);
    QFETCH(QList<QTime>, times);
    QFETCH(QDate, day);
    QFETCH(QList<QDateTime>, runs);
    const LocalZone local(zone);
    const Schedule schedule = daily(times);

    // Like the scheduler, look at the clock twice a minute and start a run at the last look
    // before its time.
    constexpr int secondsBetweenLooks = 30;
    const QDateTime end(day.addDays(1), {0, 0});
    QList<QDateTime> started;
    for (QDateTime now(day.addDays(-1), {23, 0}); now < end;
         now = now.addSecs(secondsBetweenLooks)) {
        const QDateTime next = schedule.nextRun(now);
        if (now.secsTo(next) <= secondsBetweenLooks
            && (started.isEmpty() || started.last() != next))
            started << next;
    }
    QCOMPARE(started, runs);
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
    QVERIFY(listsAreSorted(schedule));
}

int main(int argc, char **argv)
{
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    return runTest<ScheduleTest>(argc, argv);
}

#include "ScheduleTest.moc"
