#include "setup/ScheduleForm.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

#include <QTabBar>
#include <QTimeEdit>

namespace {

/// An editor on the screen, with a schedule of its own.
struct Editor
{
    explicit Editor(const Schedule &initial = {})
        : schedule(initial)
    {
        form.setSchedule(&schedule);
        form.show();
    }

    void clickAll(const QStringList &names) const
    {
        for (const QString &name : names)
            click(form, name);
    }

    void setTime(const QString &name, QTime time) const
    {
        QVERIFY(child(form, name).isVisible());
        child<QTimeEdit>(form, name).setTime(time);
    }

    void addTime(QTime time) const
    {
        setTime("timeEditDaily", time);
        click(form, "pushButtonAddTime");
    }

    /// All that the user sees of the schedule.
    QStringList shown() const
    {
        QStringList seen = rowsOf(form, "listViewTimes") << textOf(form, "comboBoxMonthlyWeek");
        for (const QWidget *widget : form.findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->objectName() == "timeEditDaily")
                continue;
            seen << widget->objectName() + widget->property("checked").toString()
                        + widget->property("time").toString();
        }
        seen.sort();
        return seen;
    }

    Schedule schedule;
    ScheduleForm form;
};

/// Whether a new editor shows the schedule as the one that made it does, and leaves it as it is.
bool survives(Editor &editor, const QString &picture)
{
    screenshot(editor.form, "schedule-" + picture);
    const Editor second(editor.schedule);
    return second.schedule == editor.schedule && second.shown() == editor.shown();
}

} // namespace

class ScheduleFormTest : public QObject
{
    Q_OBJECT

private slots:
    void dailyTimes();
    void dailyInterval();
    void weekly();
    void monthlyOnDays();
    void monthlyOnWeekday();
    void realtimeFallsBackToManual();
    void attachingMendsWhatCannotBeShown();
    void detachedEditorStoresNothing();
    void onlyTheRadioButtonsTurnPages();
};

void ScheduleFormTest::dailyTimes()
{
    Editor editor;
    click(editor.form, "radioButtonDaily");
    click(editor.form, "pushButtonAddTime");
    for (const QTime time : {QTime(21, 0), QTime(7, 30), QTime(21, 0), QTime(12, 5)})
        editor.addTime(time);
    QCOMPARE(rowsOf(editor.form, "listViewTimes"),
             QStringList({"12:00 AM", "07:30 AM", "12:05 PM", "09:00 PM", "09:00 PM"}));

    clickRow(editor.form, "listViewTimes", 0);
    clickRow(editor.form, "listViewTimes", 3, Qt::ControlModifier);
    click(editor.form, "pushButtonRemoveTime");

    Schedule expected;
    expected.setType(Schedule::Daily);
    expected.setTimes({{7, 30}, {12, 5}});
    QCOMPARE(editor.schedule, expected);
    QVERIFY(survives(editor, "times"));
}

void ScheduleFormTest::dailyInterval()
{
    Editor editor;
    editor.clickAll({"radioButtonDaily", "radioButtonInterval", "checkBoxDailyMissed"});
    QCOMPARE(textOf(editor.form, "timeEditEndTime"), "06:00 PM");
    editor.setTime("timeEditStartTime", {22, 15});
    editor.setTime("timeEditEndTime", {3, 0});
    editor.setTime("timeEditInterval", {13, 45});
    QCOMPARE(textOf(editor.form, "timeEditInterval"), "13:45");

    Schedule expected;
    expected.setType(Schedule::Daily);
    expected.setDailyMode(Schedule::DailyInterval);
    expected.setStartTime({22, 15});
    expected.setEndTime({3, 0});
    expected.setInterval({13, 45});
    expected.setRunMissed(true);
    QCOMPARE(editor.schedule, expected);
    QVERIFY(survives(editor, "interval"));
}

void ScheduleFormTest::weekly()
{
    Editor editor;
    editor.clickAll({"radioButtonWeekly", "checkBoxWeeklySunday", "checkBoxWeeklyFriday",
                     "checkBoxWeeklyMonday", "checkBoxWeeklyFriday", "checkBoxWeeklyMissed"});
    editor.setTime("timeEditWeekly", {17, 5});

    Schedule expected;
    expected.setType(Schedule::Weekly);
    expected.setWeeklyDays({Qt::Monday, Qt::Sunday});
    expected.setWeeklyTime({17, 5});
    expected.setRunMissed(true);
    QCOMPARE(editor.schedule, expected);
    QVERIFY(survives(editor, "weekly"));

    editor.clickAll({"radioButtonMonthly", "checkBoxMonthlyMissed"});
    QVERIFY(!editor.schedule.runMissed() && !isChecked(editor.form, "checkBoxDailyMissed"));
}

void ScheduleFormTest::monthlyOnDays()
{
    Editor editor;
    click(editor.form, "radioButtonMonthly");
    editor.setTime("timeEditMonthly", {23, 59});
    Schedule expected;
    expected.setType(Schedule::Monthly);
    expected.setMonthlyTime({23, 59});
    for (int day = 31; day >= 1; --day) {
        const QString box = "checkBox" + QString::number(day);
        QCOMPARE(textOf(editor.form, box).toInt(), day);
        click(editor.form, box);
        expected.setMonthDays(QList{day} + expected.monthDays());
        QCOMPARE(editor.schedule, expected);
    }
    click(editor.form, "checkBox9");
    QVERIFY(survives(editor, "days"));
}

void ScheduleFormTest::monthlyOnWeekday()
{
    Editor editor;
    editor.clickAll({"radioButtonMonthly", "radioButtonEvery", "checkBoxMonthlySaturday",
                     "checkBoxMonthlyTuesday"});
    pick(editor.form, "comboBoxMonthlyWeek", "Last");

    Schedule expected;
    expected.setType(Schedule::Monthly);
    expected.setMonthlyMode(Schedule::MonthlyOnWeekday);
    expected.setMonthlyWeekDays({Qt::Tuesday, Qt::Saturday});
    expected.setMonthlyWeek(Schedule::lastWeek);
    QCOMPARE(editor.schedule, expected);
    QVERIFY(survives(editor, "weekday"));
}

void ScheduleFormTest::realtimeFallsBackToManual()
{
    Editor editor;
    QCOMPARE(editor.schedule, Schedule());
    click(editor.form, "radioButtonRealtime");
    QCOMPARE(editor.schedule.type(), Schedule::Realtime);
    QVERIFY(survives(editor, "realtime"));

    editor.form.setRealtimeAllowed(false);
    QVERIFY(!child(editor.form, "radioButtonRealtime").isEnabled());
    editor.form.setRealtimeAllowed(true);
    QCOMPARE(editor.schedule, Schedule());
    QVERIFY(survives(editor, "manual"));

    click(editor.form, "radioButtonWeekly");
    editor.form.setRealtimeAllowed(false);
    QCOMPARE(editor.schedule.type(), Schedule::Weekly);
}

void ScheduleFormTest::attachingMendsWhatCannotBeShown()
{
    Schedule odd;
    odd.setType(Schedule::Type(9));
    odd.setTimes({{20, 0, 30}, {6, 0}});
    odd.setMonthDays({40, 3});
    odd.setMonthlyWeek(0);
    Editor editor(odd);
    odd.setType(Schedule::Manual);
    odd.setTimes({{6, 0}, {20, 0, 30}});
    QCOMPARE(editor.schedule, odd);

    editor.clickAll({"radioButtonMonthly", "checkBox1", "radioButtonDaily"});
    QCOMPARE(editor.schedule.monthDays(), QList({1, 3}));
    clickRow(editor.form, "listViewTimes", 1);
    click(editor.form, "pushButtonRemoveTime");
    QCOMPARE(editor.schedule.times(), {QTime(6, 0)});
}

void ScheduleFormTest::detachedEditorStoresNothing()
{
    Editor editor;
    editor.form.setSchedule(nullptr);
    editor.clickAll({"radioButtonWeekly", "checkBoxWeeklyMonday", "radioButtonDaily"});
    editor.addTime({9, 0});
    QCOMPARE(rowsOf(editor.form, "listViewTimes"), {"09:00 AM"});
    QCOMPARE(editor.schedule, Schedule());
}

void ScheduleFormTest::onlyTheRadioButtonsTurnPages()
{
    const Editor editor;
    click(editor.form, "radioButtonDaily");
    QWidget &list = child(editor.form, "listViewTimes");
    QTest::keyClick(&list, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(list.isVisible());
    for (const QTabBar *tabs : editor.form.findChildren<QTabBar *>())
        QVERIFY(!tabs->isVisible());
}

int main(int argc, char **argv)
{
    return runTest<ScheduleFormTest>(argc, argv);
}

#include "ScheduleFormTest.moc"
