#pragma once

#include "engine/task/Schedule.h"

#include <QButtonGroup>
#include <QStringListModel>
#include <QWidget>

#include <memory>

namespace Ui {
class ScheduleForm;
}

/// Edits a borrowed Schedule in place: each change is written into it at once.
class ScheduleForm : public QWidget
{
    Q_OBJECT

public:
    explicit ScheduleForm(QWidget *parent = nullptr);
    ~ScheduleForm() override;

    /// Shows the schedule and edits it from now on. After null the widgets store nothing.
    void setSchedule(Schedule *schedule);
    Schedule *schedule() const { return m_schedule; }

    /// Forbidding real time turns a real-time schedule into a manual one.
    void setRealtimeAllowed(bool allowed);

private:
    void setUpModes();
    void setUpTimes();
    void setUpDays();

    void updateModes();
    void setRunMissed(bool runMissed);
    QList<QTime> times() const;
    void setTimes(QList<QTime> times);
    void removeSelectedTimes();

    template<typename Setter, typename Value>
    void store(Setter setter, const Value &value);

    std::unique_ptr<Ui::ScheduleForm> m_ui;
    Schedule *m_schedule = nullptr;
    QStringListModel m_timesModel;

    // The id of a button is the value that it stands for. For a radio button that is also the
    // index of its page.
    QButtonGroup m_types;
    QButtonGroup m_dailyModes;
    QButtonGroup m_monthlyModes;
    QButtonGroup m_weeklyDays;
    QButtonGroup m_monthlyWeekDays;
    QButtonGroup m_monthDays;
    QList<QAbstractButton *> m_runMissedBoxes;
};
