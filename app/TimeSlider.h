#pragma once

#include <QDateTime>
#include <QWidget>

#include <memory>

namespace Ui {
class TimeSlider;
}

/// Lets the user choose one of a list of dates. Its time line shows the hour, half day, day, week
/// or month around the chosen date; the buttons also reach the dates outside that window.
class TimeSlider : public QWidget
{
    Q_OBJECT

public:
    enum Unit { HourUnit, HalfDayUnit, DayUnit, WeekUnit, MonthUnit };

    explicit TimeSlider(QWidget *parent = nullptr);
    ~TimeSlider() override;

    /// Takes the dates, oldest first. An index that they do not have moves to the last of them.
    void setVersions(const QList<QDateTime> &versions);

    /// What the list and the screens call a version; no two of them are alike.
    QString name(int index) const { return hasVersion(index) ? m_names[index] : QString(); }

    /// The chosen version, or -1.
    int index() const { return m_index; }
    /// Chooses a version without a signal.
    void setIndex(int index);
    /// Chooses a version as the user does.
    void setValue(int index);

    QDateTime rangeStart() const { return m_rangeStart; }
    /// The first moment after the window.
    QDateTime rangeEnd() const { return m_rangeEnd; }

signals:
    void valueChanged(int value);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void chooseUnit();
    void updateRange();
    void updateButtons();
    void selectAt(int x);
    void selectFromList();
    QString namesAt(int x) const;

    bool hasVersion(int index) const { return index >= 0 && index < m_versions.size(); }
    bool isInRange(int index) const;
    QRect track() const;
    double positionOf(int index) const;
    void paintMarkers(QPainter &painter, const QRect &area) const;

    std::unique_ptr<Ui::TimeSlider> m_ui;
    QList<QDateTime> m_versions;
    QStringList m_names;
    int m_index = -1;
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
    Unit m_unit = DayUnit;
};
