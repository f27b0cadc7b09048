#include "setup/ScheduleForm.h"
#include "ui_ScheduleForm.h"

#include "setup/FormHelpers.h"

#include <algorithm>

namespace {

constexpr int longestMonth = 31;

QString timeText(QTime time)
{
    return time.toString("hh:mm AP");
}

template<typename Day>
QList<Day> checkedDays(const QButtonGroup &boxes)
{
    QList<Day> days;
    for (QAbstractButton *box : boxes.buttons()) {
        if (box->isChecked())
            days.append(Day(boxes.id(box)));
    }
    return days;
}

template<typename Day>
void checkDays(const QButtonGroup &boxes, const QList<Day> &days)
{
    for (QAbstractButton *box : boxes.buttons())
        box->setChecked(days.contains(Day(boxes.id(box))));
}

} // namespace

template<typename Setter, typename Value>
void ScheduleForm::store(Setter setter, const Value &value)
{
    if (m_schedule)
        (m_schedule->*setter)(value);
}

ScheduleForm::ScheduleForm(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::ScheduleForm>())
{
    m_ui->setupUi(this);
    setUpModes();
    setUpTimes();
    setUpDays();

    m_runMissedBoxes = {m_ui->checkBoxDailyMissed, m_ui->checkBoxWeeklyMissed,
                        m_ui->checkBoxMonthlyMissed};
    for (const QAbstractButton *box : std::as_const(m_runMissedBoxes))
        connect(box, &QAbstractButton::clicked, this, &ScheduleForm::setRunMissed);
}

ScheduleForm::~ScheduleForm() = default;

void ScheduleForm::setSchedule(Schedule *schedule)
{
    m_schedule = schedule;
    if (!schedule)
        return;

    checkChoice(m_types, schedule->type());
    checkChoice(m_dailyModes, schedule->dailyMode());
    checkChoice(m_monthlyModes, schedule->monthlyMode());
    updateModes();

    m_ui->timeEditStartTime->setTime(schedule->startTime());
    m_ui->timeEditEndTime->setTime(schedule->endTime());
    m_ui->timeEditInterval->setTime(schedule->interval());
    m_ui->timeEditWeekly->setTime(schedule->weeklyTime());
    m_ui->timeEditMonthly->setTime(schedule->monthlyTime());
    setTimes(schedule->times());

    checkDays(m_weeklyDays, schedule->weeklyDays());
    checkDays(m_monthlyWeekDays, schedule->monthlyWeekDays());
    checkDays(m_monthDays, schedule->monthDays());
    if (const int week = schedule->monthlyWeek(); week >= 1 && week <= Schedule::lastWeek)
        m_ui->comboBoxMonthlyWeek->setCurrentIndex(week - 1);
    setRunMissed(schedule->runMissed());
}

void ScheduleForm::setRealtimeAllowed(bool allowed)
{
    m_ui->radioButtonRealtime->setEnabled(allowed);
    if (!allowed && m_ui->radioButtonRealtime->isChecked()) {
        m_ui->radioButtonManual->setChecked(true);
        updateModes();
    }
}

void ScheduleForm::setUpModes()
{
    addChoices(m_types, {{m_ui->radioButtonManual, Schedule::Manual},
                         {m_ui->radioButtonRealtime, Schedule::Realtime},
                         {m_ui->radioButtonDaily, Schedule::Daily},
                         {m_ui->radioButtonWeekly, Schedule::Weekly},
                         {m_ui->radioButtonMonthly, Schedule::Monthly}});
    addChoices(m_dailyModes, {{m_ui->radioButtonTime, Schedule::DailyAtTimes},
                              {m_ui->radioButtonInterval, Schedule::DailyInterval}});
    addChoices(m_monthlyModes, {{m_ui->radioButtonOn, Schedule::MonthlyOnDays},
                                {m_ui->radioButtonEvery, Schedule::MonthlyOnWeekday}});
    for (const QButtonGroup *group : {&m_types, &m_dailyModes, &m_monthlyModes})
        connect(group, &QButtonGroup::idClicked, this, &ScheduleForm::updateModes);
}

void ScheduleForm::setUpTimes()
{
    const auto bind = [this](const QTimeEdit *edit, void (Schedule::*setter)(QTime)) {
        connect(edit, &QTimeEdit::timeChanged, this,
                [this, setter](QTime time) { store(setter, time); });
    };
    bind(m_ui->timeEditStartTime, &Schedule::setStartTime);
    bind(m_ui->timeEditEndTime, &Schedule::setEndTime);
    bind(m_ui->timeEditInterval, &Schedule::setInterval);
    bind(m_ui->timeEditWeekly, &Schedule::setWeeklyTime);
    bind(m_ui->timeEditMonthly, &Schedule::setMonthlyTime);

    m_ui->listViewTimes->setModel(&m_timesModel);
    connect(m_ui->pushButtonAddTime, &QPushButton::clicked, this,
            [this] { setTimes(times() << m_ui->timeEditDaily->time()); });
    connect(m_ui->pushButtonRemoveTime, &QPushButton::clicked, this,
            &ScheduleForm::removeSelectedTimes);
}

void ScheduleForm::setUpDays()
{
    QCheckBox *const weekly[] = {m_ui->checkBoxWeeklyMonday,    m_ui->checkBoxWeeklyTuesday,
                                 m_ui->checkBoxWeeklyWednesday, m_ui->checkBoxWeeklyThursday,
                                 m_ui->checkBoxWeeklyFriday,    m_ui->checkBoxWeeklySaturday,
                                 m_ui->checkBoxWeeklySunday};
    QCheckBox *const monthly[] = {m_ui->checkBoxMonthlyMonday,    m_ui->checkBoxMonthlyTuesday,
                                  m_ui->checkBoxMonthlyWednesday, m_ui->checkBoxMonthlyThursday,
                                  m_ui->checkBoxMonthlyFriday,    m_ui->checkBoxMonthlySaturday,
                                  m_ui->checkBoxMonthlySunday};
    QCheckBox *const ofMonth[] = {
        m_ui->checkBox1,  m_ui->checkBox2,  m_ui->checkBox3,  m_ui->checkBox4,  m_ui->checkBox5,
        m_ui->checkBox6,  m_ui->checkBox7,  m_ui->checkBox8,  m_ui->checkBox9,  m_ui->checkBox10,
        m_ui->checkBox11, m_ui->checkBox12, m_ui->checkBox13, m_ui->checkBox14, m_ui->checkBox15,
        m_ui->checkBox16, m_ui->checkBox17, m_ui->checkBox18, m_ui->checkBox19, m_ui->checkBox20,
        m_ui->checkBox21, m_ui->checkBox22, m_ui->checkBox23, m_ui->checkBox24, m_ui->checkBox25,
        m_ui->checkBox26, m_ui->checkBox27, m_ui->checkBox28, m_ui->checkBox29, m_ui->checkBox30,
        m_ui->checkBox31};
    static_assert(std::size(ofMonth) == longestMonth);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        m_weeklyDays.addButton(weekly[day - Qt::Monday], day);
        m_monthlyWeekDays.addButton(monthly[day - Qt::Monday], day);
    }
    for (int day = 1; day <= longestMonth; ++day)
        m_monthDays.addButton(ofMonth[day - 1], day);

    const auto bind = [this]<typename Day>(QButtonGroup &boxes,
                                           void (Schedule::*setter)(const QList<Day> &)) {
        boxes.setExclusive(false);
        connect(&boxes, &QButtonGroup::idClicked, this,
                [this, &boxes, setter] { store(setter, checkedDays<Day>(boxes)); });
    };
    bind(m_weeklyDays, &Schedule::setWeeklyDays);
    bind(m_monthlyWeekDays, &Schedule::setMonthlyWeekDays);
    bind(m_monthDays, &Schedule::setMonthDays);
    connect(m_ui->comboBoxMonthlyWeek, &QComboBox::currentIndexChanged, this,
            [this](int index) { store(&Schedule::setMonthlyWeek, index + 1); });
}

void ScheduleForm::updateModes()
{
    m_ui->tabWidgetType->setCurrentIndex(m_types.checkedId());
    m_ui->tabWidgetDaily->setCurrentIndex(m_dailyModes.checkedId());
    m_ui->tabWidgetMonthly->setCurrentIndex(m_monthlyModes.checkedId());
    store(&Schedule::setType, Schedule::Type(m_types.checkedId()));
    store(&Schedule::setDailyMode, Schedule::DailyMode(m_dailyModes.checkedId()));
    store(&Schedule::setMonthlyMode, Schedule::MonthlyMode(m_monthlyModes.checkedId()));
}

void ScheduleForm::setRunMissed(bool runMissed)
{
    for (QAbstractButton *box : std::as_const(m_runMissedBoxes))
        box->setChecked(runMissed);
    store(&Schedule::setRunMissed, runMissed);
}

QList<QTime> ScheduleForm::times() const
{
    return m_schedule ? m_schedule->times() : QList<QTime>();
}

void ScheduleForm::setTimes(QList<QTime> times)
{
    std::sort(times.begin(), times.end());
    QStringList texts;
    std::ranges::transform(times, std::back_inserter(texts), timeText);
    m_timesModel.setStringList(texts);
    store(&Schedule::setTimes, times);
}

void ScheduleForm::removeSelectedTimes()
{
    const QStringList selected = selectedTexts(m_ui->listViewTimes);
    QList<QTime> remaining = times();
    remaining.removeIf([&selected](QTime time) { return selected.contains(timeText(time)); });
    setTimes(remaining);
}
