#include "app/TimeSlider.h"
#include "tests/support/TestMain.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QInputDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>

namespace {

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

QList<QDateTime> dates(const QStringList &texts)
{
    QList<QDateTime> result;
    for (const QString &text : texts)
        result << at(text);
    return result;
}

/// A slider on show, on the last of its versions.
struct Slider : TimeSlider
{
    explicit Slider(const QStringList &versions)
    {
        setVersions(dates(versions));
        resize(700, 30);
        show();
    }

    QPushButton *button(const QString &name) const
    {
        return findChild<QPushButton *>("pushButton" + name);
    }

    /// The point that stands for a minute of an hour's window.
    QPoint minute(double minute, int y = 15) const
    {
        const QRect area = findChild<QWidget *>("widgetSlider")->geometry();
        return {area.left() + 15 + int(minute * (area.width() - 30) / 60), y};
    }

    /// Opens the list, moves by that many rows and closes it.
    void chooseFromList(int rows, QDialog::DialogCode answer)
    {
        QTimer::singleShot(0, this, [=, this] {
            auto *dialog = findChild<QInputDialog *>();
            auto *list = dialog->findChild<QComboBox *>();
            list->setCurrentIndex(list->currentIndex() + rows);
            dialog->done(answer);
        });
        button("Select")->click();
    }

    /// The rows that the list offers. It is left without a choice.
    QStringList listed()
    {
        QStringList rows;
        QTimer::singleShot(0, this, [&, this] {
            auto *dialog = findChild<QInputDialog *>();
            rows = dialog->comboBoxItems();
            dialog->reject();
        });
        button("Select")->click();
        return rows;
    }

    /// Rests the pointer at that point, for the tip to show.
    void pointAt(QPoint point)
    {
        QHelpEvent help(QEvent::ToolTip, point, mapToGlobal(point));
        QApplication::sendEvent(this, &help);
    }

    QSignalSpy changes{this, &TimeSlider::valueChanged};
};

const QStringList threeInAnHour{"2024-02-14T08:59", "2024-02-14T09:10", "2024-02-14T09:30",
                                "2024-02-14T09:50", "2024-02-14T10:00"};

} // namespace

class TimeSliderTest : public QObject
{
    Q_OBJECT

private slots:
    void windowFitsTheGaps_data();
    void windowFitsTheGaps();
    void emptySliderDoesNothing();
    void arrowsStepAndOnlyTheUserSignals();
    void mouseChoosesTheNearestInTheWindow();
    void listChoosesByRow();
    void versionsOfOneSecondAreToldApart();
    void markersStandAtTheirTimes();
};

void TimeSliderTest::windowFitsTheGaps_data()
{
    QTest::addColumn<QList<int>>("gapMinutes");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("hours");
    const auto row = [](const char *name, const QList<int> &gaps, const char *last,
                        const char *start,
                        int hours) { QTest::newRow(name) << gaps << last << start << hours; };
    constexpr int day = 24 * 60;
    row("one version", {}, "2024-02-18T11:59", "2024-02-18T00:00", 24);
    row("under an hour", {59}, "2024-02-18T11:59:30.250", "2024-02-18T11:00", 1);
    row("out of order", {-day}, "2024-02-18T11:59", "2024-02-18T11:00", 1);
    row("morning", {60}, "2024-02-18T11:59", "2024-02-18T00:00", 12);
    row("noon", {360}, "2024-02-18T12:00", "2024-02-18T12:00", 12);
    row("twelve hours", {720}, "2024-02-18T12:00", "2024-02-18T00:00", 24);
    row("daily, on a Sunday", {day}, "2024-02-18T12:00", "2024-02-12T00:00", 7 * 24);
    row("weekly, in a leap year", {7 * day}, "2024-02-18T12:00", "2024-02-01T00:00", 29 * 24);
    row("middle gap", {1, 10 * day, 1}, "2024-02-18T12:00", "2024-02-01T00:00", 29 * 24);
    row("second of two gaps", {10 * day, 1}, "2024-02-18T12:00", "2024-02-18T12:00", 1);
}

void TimeSliderTest::windowFitsTheGaps()
{
    QFETCH(QList<int>, gapMinutes);
    QFETCH(QString, last);
    QFETCH(QString, start);
    QFETCH(int, hours);
    QList<QDateTime> versions{at(last)};
    while (!gapMinutes.isEmpty())
        versions.prepend(versions.first().addSecs(-60 * gapMinutes.takeLast()));

    TimeSlider slider;
    slider.setVersions(versions);
    QCOMPARE(slider.rangeStart(), at(start));
    QCOMPARE(slider.rangeEnd(), at(start).addSecs(hours * 3600));
}

void TimeSliderTest::emptySliderDoesNothing()
{
    Slider slider(threeInAnHour);
    slider.setVersions({});
    QVERIFY(!slider.button("Prev")->isEnabled());
    QVERIFY(!slider.button("Next")->isEnabled());
    QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.minute(30));
    slider.chooseFromList(0, QDialog::Accepted);
    QCOMPARE(slider.index(), -1);
    QVERIFY(slider.changes.isEmpty());
}

void TimeSliderTest::arrowsStepAndOnlyTheUserSignals()
{
    Slider slider(threeInAnHour);
    QCOMPARE(slider.index(), 4);
    QVERIFY(!slider.button("Next")->isEnabled());
    slider.setIndex(1);
    slider.button("Prev")->click();
    QCOMPARE(slider.rangeStart(), at("2024-02-14T08:00"));
    QVERIFY(!slider.button("Prev")->isEnabled());
    slider.button("Next")->click();
    QCOMPARE(slider.changes, QList<QVariantList>({{0}, {1}}));
}

void TimeSliderTest::mouseChoosesTheNearestInTheWindow()
{
    Slider slider(threeInAnHour);
    slider.setIndex(2);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.minute(38));
    QVERIFY(slider.changes.isEmpty());

    // The versions of 8:59 and 10:00 are nearer to the ends, but lie outside the window.
    QTest::mousePress(&slider, Qt::LeftButton, {}, slider.minute(-1));
    QTest::mouseMove(&slider, slider.minute(22));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, slider.minute(61));
    QCOMPARE(slider.changes, QList<QVariantList>({{1}, {2}, {3}}));
}

void TimeSliderTest::listChoosesByRow()
{
    Slider slider({"2024-01-01T08:00", "2024-02-14T09:10:00.100", "2024-02-14T09:10:00.300"});
    slider.chooseFromList(0, QDialog::Accepted);
    slider.chooseFromList(-2, QDialog::Rejected);
    QVERIFY(slider.changes.isEmpty());
    slider.chooseFromList(-2, QDialog::Accepted);
    slider.chooseFromList(2, QDialog::Accepted);
    QCOMPARE(slider.changes, QList<QVariantList>({{0}, {2}}));
}

void TimeSliderTest::versionsOfOneSecondAreToldApart()
{
    Slider slider({"2024-03-04T10:03:35", "2024-03-05T10:03:35.120", "2024-03-05T10:03:35.480",
                   "2024-03-05T10:03:35.480", "2024-03-05T10:20"});
    const QStringList names{"Mon Mar 4 10:03:35 2024", "Tue Mar 5 10:03:35.120 2024",
                            "Tue Mar 5 10:03:35.480 2024 (1)", "Tue Mar 5 10:03:35.480 2024 (2)",
                            "Tue Mar 5 10:20:00 2024"};
    QCOMPARE(slider.listed(), names);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(slider.name(i), names[i]);

    // The markers of one second cover each other; the tip names each of them.
    slider.pointAt(slider.minute(3 + 35 / 60.0));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), names.mid(1, 3).join('\n'));
    slider.pointAt(slider.minute(20));
    QCOMPARE(QToolTip::text(), names.last());
    slider.pointAt(slider.minute(40));
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TimeSliderTest::markersStandAtTheirTimes()
{
    Slider slider(threeInAnHour);
    slider.setIndex(2);
    const QImage picture = slider.grab().toImage();
    QList<int> markers;
    QList<int> handles;
    for (int minute = -1; minute <= 61; ++minute) {
        const QColor low = picture.pixelColor(slider.minute(minute, 29));
        if (low.blue() > low.red() + 50)
            markers << minute;
        if (picture.pixelColor(slider.minute(minute, 10)) == QColor(255, 185, 25))
            handles << minute;
    }
    QCOMPARE(markers, QList<int>({10, 30, 50}));
    QCOMPARE(handles, QList<int>({30}));
}

int main(int argc, char **argv)
{
    return runTest<TimeSliderTest>(argc, argv);
}

#include "TimeSliderTest.moc"
