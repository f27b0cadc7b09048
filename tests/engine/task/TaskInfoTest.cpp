#include "engine/task/TaskInfo.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>

namespace {

/// Its Source has no versioning; its Target keeps 20 versions for 40 days.
TaskInfo newTask(TaskInfo::ConflictMode mode = TaskInfo::ConflictSkip,
                 const Schedule &schedule = {})
{
    return TaskInfo("Photos", {ConnectionInfo::LocalConnection, "/a"},
                    {ConnectionInfo::LocalConnection, "/b"}, TaskInfo::SyncTask, false, true, 10,
                    20, 30, 40, TaskInfo::FastScanNone, schedule, mode);
}

} // namespace

class TaskInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void newTaskDerivesItsOptions();
    void limitsDecideWhatIsKept();
    void skippingTaskAsksUntilItHasRun();
    void endOfAnEditIsNoRun();
    void missedRunIsDueOnlyWhenAskedFor();
};

void TaskInfoTest::newTaskDerivesItsOptions()
{
    const TaskInfo plain = newTask();
    QCOMPARE(plain.priority(), QThread::NormalPriority);
    QCOMPARE(plain.timePrecision(), 15);
    QVERIFY(!plain.displayActions());

    Schedule realtime;
    realtime.setType(Schedule::Realtime);
    const TaskInfo other = newTask(TaskInfo::ConflictPrompt, realtime);
    QCOMPARE(other.priority(), QThread::IdlePriority);
    QVERIFY(other.displayActions());
    QVERIFY(other.id() != plain.id());
}

void TaskInfoTest::limitsDecideWhatIsKept()
{
    const QDateTime now({2025, 6, 15}, {12, 0});
    TaskInfo task = newTask();
    QCOMPARE(task.targetKeepVersions(), 20);
    QCOMPARE(task.targetCutoff(now), now.addDays(-40));
    QCOMPARE(task.sourceKeepVersions(), 1);
    QCOMPARE(task.sourceCutoff(now), now.addYears(1));

    task.setSourceVersioning(true);
    QCOMPARE(task.sourceKeepVersions(), 999999);
    QCOMPARE(task.sourceCutoff(now), now.addYears(-100));

    task.setTargetVersioning(false);
    QCOMPARE(task.targetMaxVersions(), 20);
}

void TaskInfoTest::skippingTaskAsksUntilItHasRun()
{
    TaskInfo task = newTask();
    task.setState(TaskInfo::RunningState);
    QCOMPARE(task.effectiveConflictMode(), TaskInfo::ConflictPrompt);
    QVERIFY(task.waitsForUser());

    task.setState(TaskInfo::ErrorState);
    QCOMPARE(task.effectiveConflictMode(), TaskInfo::ConflictSkip);
    QVERIFY(!task.waitsForUser());
    QVERIFY(!newTask(TaskInfo::ConflictNewest).waitsForUser());
}

void TaskInfoTest::endOfAnEditIsNoRun()
{
    TaskInfo task = newTask();
    const QSignalSpy states(&task, &TaskInfo::stateChanged);
    task.setState(TaskInfo::EditingState);
    QVERIFY(!task.isIdle());
    task.setState(TaskInfo::SuccessState);
    QVERIFY(task.isIdle());
    QVERIFY(!task.lastRun().isValid());

    task.setState(TaskInfo::SuccessState);
    QVERIFY(task.lastRun().isValid());
    QCOMPARE(states.count(), 3);
}

void TaskInfoTest::missedRunIsDueOnlyWhenAskedFor()
{
    const auto june = [](int day, QTime time) { return QDateTime({2025, 6, day}, time); };
    TaskInfo task = newTask();
    task.schedule().setType(Schedule::Daily);
    task.schedule().setTimes({{8, 0}});
    task.setLastRun(june(1, {7, 59, 30}));
    QCOMPARE(task.nextRunTime(june(5, {12, 0})), june(6, {8, 0}));

    task.schedule().setRunMissed(true);
    QCOMPARE(task.nextRunTime(june(5, {12, 0})), june(2, {8, 0}));
}

int main(int argc, char **argv)
{
    return runTest<TaskInfoTest>(argc, argv);
}

#include "TaskInfoTest.moc"
