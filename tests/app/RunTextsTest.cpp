#include "app/RunTexts.h"
#include "tests/support/TestMain.h"

namespace {

const QDateTime moment({2025, 6, 15}, {12, 0});
const QString date = "Sun Jun 15 12:00:00 2025";

using Cases = std::initializer_list<std::pair<qint64, const char *>>;

} // namespace

class RunTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void lastRun();
    void nextRun();
    void durations();
    void transferRate();
    void stepNamesGrowOnlyWhereTheyMeet();
};

void RunTextsTest::lastRun()
{
    QCOMPARE(RunTexts::lastRun({}, moment), "Task not run.");
    const Cases cases = {{-600, ""},
                         {119, ""},
                         {150, " (2 minutes ago)."},
                         {3659, " (1 hour ago)."},
                         {3660, " (1 hours ago)."},
                         {86399, " (23 hours ago)."},
                         {86400, " (1 day ago)."},
                         {300000, " (3 days ago)."}};
    for (const auto &[seconds, suffix] : cases)
        QCOMPARE(RunTexts::lastRun(moment, moment.addSecs(seconds)), date + suffix);
}

void RunTextsTest::nextRun()
{
    const Cases cases = {{-600, " (scheduled to run)."}, {59, " (scheduled to run)."},
                         {60, " (1 minute)."},           {3599, " (59 minutes)."},
                         {3600, " (1 hour)."},           {86460, " (1 days)."}};
    for (const auto &[seconds, suffix] : cases)
        QCOMPARE(RunTexts::nextRun(moment, moment.addSecs(-seconds)), date + suffix);
}

void RunTextsTest::durations()
{
    const Cases cases = {{-1, ""},          {0, "0 sec"},         {59, "59 sec"},
                         {60, "1 minutes"}, {147, "2.5 minutes"}, {3599, "60 minutes"},
                         {3600, "1 hours"}};
    for (const auto &[seconds, text] : cases)
        QCOMPARE(RunTexts::timeLeft(seconds), text);
    QCOMPARE(RunTexts::startTime(moment, moment.addSecs(90)), date + " (1.5 minutes)");
}

void RunTextsTest::transferRate()
{
    const Cases cases = {{-1, ""},           {511, "511Bps"},     {512, "0.5KBps"},
                         {1500, "1.46KBps"}, {524288, "0.5MBps"}, {3LL << 30, "3072MBps"}};
    for (const auto &[rate, text] : cases)
        QCOMPARE(RunTexts::transferRate(rate), text);
}

void RunTextsTest::stepNamesGrowOnlyWhereTheyMeet()
{
    const auto at = [](const char *text) { return QDateTime::fromString(text, Qt::ISODateWithMs); };
    const QList<QDateTime> steps{at("2025-06-14T12:00:00"),     at("2025-06-15T12:00:00"),
                                 at("2025-06-15T12:00:00.250"), at("2025-06-15T12:00:00.250"),
                                 at("2025-06-15T12:00:00.700"), at("2025-06-15T12:00:01")};
    QCOMPARE(RunTexts::stepNames(steps),
             QStringList({"Sat Jun 14 12:00:00 2025", "Sun Jun 15 12:00:00.000 2025",
                          "Sun Jun 15 12:00:00.250 2025 (1)", "Sun Jun 15 12:00:00.250 2025 (2)",
                          "Sun Jun 15 12:00:00.700 2025", "Sun Jun 15 12:00:01 2025"}));
    QCOMPARE(RunTexts::stepNames({}), QStringList());
}

int main(int argc, char **argv)
{
    return runTest<RunTextsTest>(argc, argv);
}

#include "RunTextsTest.moc"
