#include "app/TimeSlider.h"
#include "ui_TimeSlider.h"

#include "app/RunTexts.h"

#include <QComboBox>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr qint64 secondsPerHour = 3600;
constexpr qint64 secondsPerHalfDay = 12 * secondsPerHour;
constexpr qint64 secondsPerDay = 24 * secondsPerHour;
constexpr qint64 secondsPerWeek = 7 * secondsPerDay;

// The track is inset by this much, so that the handle fits at both of its ends.
constexpr int handleHalfWidth = 15;
constexpr int pointHalfWidth = 7;
constexpr int markerHalfWidth = 2;

constexpr QColor bandColor(224, 224, 224);
constexpr QColor frameColor(202, 202, 202);
constexpr QColor markerColor(47, 123, 183);
constexpr QColor handleColor(255, 185, 25);

TimeSlider::Unit unitForGap(qint64 seconds)
{
    if (seconds < secondsPerHour)
        return TimeSlider::HourUnit;
    if (seconds < secondsPerHalfDay)
        return TimeSlider::HalfDayUnit;
    if (seconds < secondsPerDay)
        return TimeSlider::DayUnit;
    return seconds < secondsPerWeek ? TimeSlider::WeekUnit : TimeSlider::MonthUnit;
}

struct Window
{
    QDateTime start;
    qint64 seconds;
};

Window windowAround(const QDateTime &moment, TimeSlider::Unit unit)
{
    const QDate date = moment.date();
    const int hour = moment.time().hour();
    switch (unit) {
    case TimeSlider::HourUnit:
        // Counted back, because the hour's name is ambiguous on the night that summer time ends.
        return {moment.addMSecs(moment.time().msecsTo(QTime(hour, 0))), secondsPerHour};
    case TimeSlider::HalfDayUnit:
        return {hour < 12 ? date.startOfDay() : QDateTime(date, QTime(12, 0)), secondsPerHalfDay};
    case TimeSlider::DayUnit:
        return {date.startOfDay(), secondsPerDay};
    case TimeSlider::WeekUnit:
        return {date.addDays(1 - date.dayOfWeek()).startOfDay(), secondsPerWeek};
    case TimeSlider::MonthUnit:
        break;
    }
    return {date.addDays(1 - date.day()).startOfDay(), date.daysInMonth() * secondsPerDay};
}

int upperBandHeight(const QRect &area)
{
    return area.height() / 4;
}

void paintBands(QPainter &painter, const QRect &area)
{
    QLinearGradient gradient(0, 0, 0, area.height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, bandColor);

    const int upper = upperBandHeight(area);
    painter.fillRect(area.left(), area.top() + upper, area.width(), 3 * area.height() / 4,
                     gradient);
    painter.fillRect(area.left(), area.top(), area.width(), upper, bandColor);
    painter.setPen(frameColor);
    painter.drawRect(area);
}

/// The shapes stand at x = 0.
QPolygon markerShape(const QRect &area)
{
    const int base = area.bottom() + 1;
    const int tip = area.top() + 2 * area.height() / 3;
    return {{-markerHalfWidth, base}, {markerHalfWidth, base}, {0, tip}};
}

QPolygon handleShape(const QRect &area)
{
    const int top = area.top();
    const int edge = top + upperBandHeight(area);
    return {{-handleHalfWidth, top}, {handleHalfWidth, top},       {handleHalfWidth, edge},
            {pointHalfWidth, edge},  {0, top + area.height() / 2}, {-pointHalfWidth, edge},
            {-handleHalfWidth, edge}};
}

} // namespace

TimeSlider::TimeSlider(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TimeSlider>())
{
    m_ui->setupUi(this);
    connect(m_ui->pushButtonPrev, &QPushButton::clicked, this, [this] { setValue(m_index - 1); });
    connect(m_ui->pushButtonNext, &QPushButton::clicked, this, [this] { setValue(m_index + 1); });
    connect(m_ui->pushButtonSelect, &QPushButton::clicked, this, &TimeSlider::selectFromList);
    setIndex(-1);
}

TimeSlider::~TimeSlider() = default;

void TimeSlider::setVersions(const QList<QDateTime> &versions)
{
    m_versions = versions;
    m_names = RunTexts::stepNames(versions);
    chooseUnit();
    if (!hasVersion(m_index))
        setIndex(int(m_versions.size()) - 1);
}

void TimeSlider::setIndex(int index)
{
    m_index = hasVersion(index) ? index : -1;
    updateRange();
    updateButtons();
    repaint();
}

void TimeSlider::setValue(int index)
{
    if (index == m_index || !hasVersion(index))
        return;
    setIndex(index);
    emit valueChanged(index);
}

// Markers of versions that lie close together cover each other, so the tip names them all.
bool TimeSlider::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QString names = namesAt(help->pos().x());
    if (names.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), names, this);
    return true;
}

void TimeSlider::mousePressEvent(QMouseEvent *event)
{
    selectAt(event->pos().x());
}

void TimeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    selectAt(event->pos().x());
}

void TimeSlider::mouseMoveEvent(QMouseEvent *event)
{
    selectAt(event->pos().x());
}

void TimeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = m_ui->widgetSlider->geometry();
    paintBands(painter, area);
    if (m_index >= 0)
        paintMarkers(painter, area);
}

void TimeSlider::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

// The gap in the middle of the history stands for all of them.
void TimeSlider::chooseUnit()
{
    const qsizetype gaps = m_versions.size() - 1;
    const qsizetype middle = gaps / 2;
    m_unit = gaps < 1 ? DayUnit : unitForGap(m_versions[middle].secsTo(m_versions[middle + 1]));
}

void TimeSlider::updateRange()
{
    if (m_index < 0)
        return;
    const Window window = windowAround(m_versions[m_index].toLocalTime(), m_unit);
    m_rangeStart = window.start;
    m_rangeEnd = window.start.addSecs(window.seconds);
}

void TimeSlider::updateButtons()
{
    m_ui->pushButtonPrev->setEnabled(m_index > 0);
    m_ui->pushButtonNext->setEnabled(m_index >= 0 && hasVersion(m_index + 1));
}

void TimeSlider::selectAt(int x)
{
    const QRect track = this->track();
    if (m_index < 0 || track.width() <= 0)
        return;
    const double fraction = std::clamp(double(x - track.left()) / track.width(), 0.0, 1.0);
    const double span = double(m_rangeStart.secsTo(m_rangeEnd));
    const QDateTime moment = m_rangeStart.addSecs(qint64(fraction * span));
    const auto distance = [&](int index) { return qAbs(moment.secsTo(m_versions.at(index))); };

    int best = m_index;
    for (const int step : {1, -1}) {
        for (int i = m_index + step; isInRange(i) && distance(i) <= distance(best); i += step) {
            if (distance(i) < distance(best))
                best = i;
        }
    }
    setValue(best);
}

void TimeSlider::selectFromList()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Select timeframe"));
    dialog.setLabelText(tr("Select the timeframe you would like to restore from."));
    dialog.setComboBoxItems(m_names);

    auto *list = dialog.findChild<QComboBox *>();
    list->setCurrentIndex(m_index);
    if (dialog.exec() == QDialog::Accepted)
        setValue(list->currentIndex());
}

QString TimeSlider::namesAt(int x) const
{
    if (m_index < 0 || track().width() <= 0)
        return {};
    QStringList names;
    for (int i = 0; i < m_versions.size(); ++i) {
        if (isInRange(i) && qAbs(positionOf(i) - x) <= markerHalfWidth + 1)
            names << m_names[i];
    }
    return names.join('\n');
}

bool TimeSlider::isInRange(int index) const
{
    return hasVersion(index) && m_versions[index] >= m_rangeStart && m_versions[index] < m_rangeEnd;
}

QRect TimeSlider::track() const
{
    return m_ui->widgetSlider->geometry().adjusted(handleHalfWidth, 0, -handleHalfWidth, 0);
}

double TimeSlider::positionOf(int index) const
{
    const double seconds = double(m_rangeStart.secsTo(m_versions[index]));
    return track().left() + seconds * track().width() / double(m_rangeStart.secsTo(m_rangeEnd));
}

void TimeSlider::paintMarkers(QPainter &painter, const QRect &area) const
{
    const auto draw = [&](const QPolygonF &shape, int index) {
        painter.drawPolygon(shape.translated(positionOf(index), 0));
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(markerColor);
    const QPolygonF marker(markerShape(area));
    for (int i = m_index; isInRange(i); ++i)
        draw(marker, i);
    for (int i = m_index - 1; isInRange(i); --i)
        draw(marker, i);

    painter.setBrush(handleColor);
    draw(handleShape(area), m_index);
}
