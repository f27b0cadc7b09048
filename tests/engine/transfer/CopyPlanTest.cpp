#include "engine/transfer/CopyPlan.h"
#include "tests/support/TestMain.h"

using enum Side;
using Job = CopyPlan::Job;

Q_DECLARE_METATYPE(Job)

namespace {

/// A plan of `jobs`, in their order.
CopyPlan planOf(const std::vector<Job> &jobs)
{
    CopyPlan::Builder builder;
    for (const Job &job : jobs)
        builder.add(job);
    return builder.finish();
}

/// Whether every copy of the plan is `jobs` in their order, and is found by its side and path.
bool holds(const CopyPlan &plan, const std::vector<Job> &jobs)
{
    if (plan.size() != jobs.size())
        return false;
    for (size_t index = 0; index < jobs.size(); ++index) {
        const Job &job = jobs[index];
        if (!(plan.job(index) == job) || plan.to(index) != job.to || plan.path(index) != job.path
            || plan.fileSize(index) != job.size || plan.find(job.to, job.path) != index
            || !plan.readsFrom(index, job.originPath)) {
            qWarning() << "not held:" << index << job.path;
            return false;
        }
    }
    return true;
}

/// A path of `depth` folders of long names, beyond what one byte tells the length of.
QString deepPath(int depth)
{
    QStringList names;
    for (int i = 0; i < depth; ++i)
        names.append(QString(200, QChar(u'a' + i % 26)));
    return names.join(u'/') + "/end";
}

} // namespace

/// The plan of a run's copies, as the pool and the batch look copies up in it.
class CopyPlanTest : public QObject
{
    Q_OBJECT

private slots:
    void givesEachCopyBack_data();
    void givesEachCopyBack();
    void findsOnlyWhatIsPlanned();
    void findsTheLastCopyToAPath();
    void keepsTheCopiesOfOneSide();
};

void CopyPlanTest::givesEachCopyBack_data()
{
    QTest::addColumn<Job>("job");
    const QString far = deepPath(1500);
    QTest::newRow("in the root") << Job{Target, "a", "a", false, false, 0};
    QTest::newRow("a slash first") << Job{Target, "/a", "/a", false, false, 1};
    QTest::newRow("to the Source, replacing, its name to be free")
        << Job{Source, "x/y/z", "x/y/z", true, true, 123456789012};
    QTest::newRow("the largest size")
        << Job{Target, "b/c", "b/c", false, false, (qint64(1) << 60) - 1};
    QTest::newRow("in new folders") << Job{Target, "n/o/p", "n/o/p", false, false, 5, "n/o"};
    const QString foreign = QString::fromUtf8("Öl/naïve/文件 😀.txt");
    QTest::newRow("not ASCII") << Job{
        Target, foreign, foreign, false, false, 7, QString::fromUtf8("Öl")};
    QTest::newRow("a lone surrogate")
        << Job{Target, QString("s/") + QChar(0xD800) + "x", QString("s/") + QChar(0xD800) + "x"};
    QTest::newRow("longer than a chunk of the plan") << Job{Target, far, far, false, false, 9};
    QTest::newRow("from another origin")
        << Job{Target, "versions/2024/d.txt", "d/d.txt", false, true, 11, "d"};
}

// Each copy lies among neighbours in its folder and elsewhere, so that what it shares with them
// counts.
void CopyPlanTest::givesEachCopyBack()
{
    QFETCH(Job, job);
    const std::vector<Job> jobs = {{Target, "before", "before"},
                                   {job.to, job.path + "-twin", job.path + "-twin"},
                                   job,
                                   {Target, "k/after", "k/after", false, false, 3}};
    const CopyPlan plan = planOf(jobs);
    QVERIFY(holds(plan, jobs));
    QCOMPARE(plan.countTo(job.to), job.to == Target ? 4u : 2u);
    QVERIFY(!plan.find(opposite(job.to), job.path));
    if (job.originPath != job.path) {
        QVERIFY(!plan.readsFrom(2, job.path));
        QVERIFY(!plan.find(job.to, job.originPath));
    }
}

void CopyPlanTest::findsOnlyWhatIsPlanned()
{
    const CopyPlan plan =
        planOf({{Target, "f/g/h", "f/g/h"}, {Source, "f/i", "f/i"}, {Target, "j", "j"}});
    for (const auto &[to, path] :
         std::initializer_list<std::pair<Side, QString>>{{Source, "f/g/h"},
                                                         {Target, "f/i"},
                                                         {Target, "f/g"},
                                                         {Target, "f/g/h/k"},
                                                         {Target, "f/g/hh"},
                                                         {Target, "f/h"},
                                                         {Target, "g/h"},
                                                         {Target, "F/g/h"},
                                                         {Target, "fg/h"},
                                                         {Target, "f/gxh"},
                                                         {Target, ""},
                                                         {Source, "j"},
                                                         {Target, "jj"}}) {
        if (plan.find(to, path))
            QFAIL(qPrintable("found " + path));
    }
    QCOMPARE(plan.find(Target, "j").value_or(0), 2u);
    QVERIFY(!CopyPlan().find(Target, "j"));
    QVERIFY(!planOf({}).find(Target, "j"));
}

// Of the copies to one path on one side, the last is found; one at the root with a slash first is
// not the same as one without.
void CopyPlanTest::findsTheLastCopyToAPath()
{
    const CopyPlan plan = planOf({{Target, "d/x", "d/x", false, false, 1},
                                  {Source, "d/x", "d/x", false, false, 2},
                                  {Target, "/x", "/x"},
                                  {Target, "e/x", "d/x", false, true, 3},
                                  {Target, "x", "x"}});
    QCOMPARE(plan.find(Target, "d/x").value_or(9), 3u);
    QCOMPARE(plan.find(Source, "d/x").value_or(9), 1u);
    QVERIFY(plan.readsFrom(3, "e/x"));
    QVERIFY(!plan.readsFrom(0, "e/x"));
    QCOMPARE(plan.find(Target, "/x").value_or(9), 2u);
    QCOMPARE(plan.find(Target, "x").value_or(9), 4u);
}

// Many copies fill chunks, and copies into one folder, between copies into the root, straddle
// them.
void CopyPlanTest::keepsTheCopiesOfOneSide()
{
    std::vector<Job> jobs;
    for (int i = 0; i < 40000; ++i) {
        const QString path =
            i % 5 == 4 ? QString("in the root %1").arg(i)
                       : QString("folder%1/sub/file%2.dat").arg(i / 3000, 3, 10, QChar('0')).arg(i);
        jobs.push_back({i % 7 == 0 ? Source : Target, path, path, i % 2 == 0, i % 3 == 0, i});
    }
    CopyPlan::Builder builder;
    for (const Job &job : jobs)
        builder.add(job);
    builder.removeCopiesTo(Source);
    const CopyPlan plan = builder.finish();
    std::erase_if(jobs, [](const Job &job) { return job.to == Source; });
    QVERIFY(holds(plan, jobs));
    QCOMPARE(plan.countTo(Source), 0u);
    QCOMPARE(plan.countTo(Target), jobs.size());
    QVERIFY(!plan.find(Source, "folder000/sub/file0.dat"));
    QVERIFY(!plan.find(Target, "folder000/sub/file0.dat"));
}

int main(int argc, char **argv)
{
    return runTest<CopyPlanTest>(argc, argv);
}

#include "CopyPlanTest.moc"
