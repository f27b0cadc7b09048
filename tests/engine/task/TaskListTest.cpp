#include "engine/task/TaskList.h"
#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "tests/support/BlockedCredentials.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>

#include <sys/resource.h>

#include <csignal>

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

/// A short ASCII string as the file holds it: its length in bytes, then UTF-16.
QByteArray text(const QByteArray &ascii)
{
    QByteArray bytes = hex("000000") + char(2 * ascii.size());
    for (const char character : ascii)
        bytes.append('\0').append(character);
    return bytes;
}

QByteArray header(char count)
{
    return text("319dc89e-0915-4336-8a4f-bfcca3286cd9") + hex("000000") + count;
}

/// A record in which no two numbers that could be mistaken for each other are the same.
QByteArray record(const QByteArray &id, const QByteArray &password = "", char state = 2)
{
    return text("Docs") + text(id)                               //
           + hex("00258caa 02932e00 ff")                         // Created.
           + hex("00000000 ffffffff ff")                         // Never run.
           + hex("000000") + state                               //
           + text("/docs") + text("") + hex("00000000")          // Source.
           + text("") + text("") + hex("00000000")               //
           + text("nas") + text(password) + hex("00000016")      // Target.
           + text("/copy") + text("ann") + hex("00000002")       //
           + hex("00000001 00 01")                               // Type, versioning.
           + hex("0000000a 0000000b 0000000c 0000000d")          // Limits.
           + hex("00000002 00000005 01 0000000f")                // Fast scan to precision.
           + text("Oops") + hex("00000004")                      // Last error, priority.
           + hex("00000002") + text("*.tmp") + text("/cache")    // Filters.
           + hex("00000004 00000001 0036ee80 006ddd00 00a4cb80") // Schedule to interval.
           + hex("00000001 00dbba00 00000002 00000007 00000003") // Times, weekly days.
           + hex("0112a880 00000000 00000001 0000001f")          // Weekly time to month days.
           + hex("00000001 00000005 00000002 01499700 01");      // The rest of the schedule.
}

ConnectionInfo server(const QString &password, const QString &host = "nas")
{
    return {ConnectionInfo::SftpConnection, host, "/copy", 22, "ann", password};
}

QStringList ids(const TaskList &list)
{
    QStringList result;
    for (const TaskInfo *task : list.tasks())
        result << task->id();
    return result;
}

} // namespace

class TaskListTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileIsReadAndWrittenByteForByte();
    void busyStatesLoadAsErrors();
    void taskUnderEditKeepsItsStateInTheFile();
    void changesAreAnnouncedOnce();
    void fileCutOffAnywhereIsKeptAside();
    void foreignFileLeavesTheListAndIsKeptAside();
    void absurdCountIsOnlyDamage();
    void failedSaveLeavesTheOldFile();
    void passwordsLiveInTheCredentialStore();
    void unreadablePasswordIsNotOverwritten();
    void unreadablePasswordDoesNotPassToAnotherServer();
    void unstoredPasswordIsNeverLost();

private:
    QString path() const { return m_folder->path("tasks.tsk"); }
    QByteArray file() const { return m_folder->read("tasks.tsk"); }
    bool load(TaskList &list, const QByteArray &bytes) const
    {
        m_folder->write("tasks.tsk", bytes);
        return list.load(path());
    }

    std::optional<Folder> m_folder;
};

void TaskListTest::init()
{
    Sandbox::reset();
    m_folder.emplace();
}

void TaskListTest::fileIsReadAndWrittenByteForByte()
{
    const QByteArray bytes = header(2) + record("{b}") + record("{a}");
    TaskList list;
    QVERIFY(load(list, bytes));
    QCOMPARE(ids(list), QStringList({"{b}", "{a}"}));

    const TaskInfo task(*list.at(0));
    QCOMPARE(task.name(), "Docs");
    QCOMPARE(task.created(), QDateTime({2025, 6, 15}, {12, 0}));
    QVERIFY(!task.lastRun().isValid());
    QCOMPARE(task.state(), TaskInfo::SuccessState);
    QVERIFY(task.sourceInfo() == ConnectionInfo(ConnectionInfo::LocalConnection, "/docs"));
    QVERIFY(task.targetInfo() == server(""));
    QCOMPARE(task.type(), TaskInfo::SyncTask);
    QVERIFY(!task.hasSourceVersioning() && task.hasTargetVersioning());
    QCOMPARE(QList({task.sourceMaxVersions(), task.targetMaxVersions(), task.sourceMaxAgeDays(),
                    task.targetMaxAgeDays(), task.timePrecision()}),
             QList({10, 11, 12, 13, 15}));
    QVERIFY(task.isFastScanSource() && task.displayActions());
    QCOMPARE(task.conflictMode(), TaskInfo::ConflictTarget);
    QCOMPARE(task.lastError(), "Oops");
    QCOMPARE(task.priority(), QThread::HighPriority);
    QCOMPARE(task.filters(), QStringList({"*.tmp", "/cache"}));

    Schedule schedule;
    schedule.setType(Schedule::Monthly);
    schedule.setDailyMode(Schedule::DailyInterval);
    schedule.setStartTime({1, 0});
    schedule.setEndTime({2, 0});
    schedule.setInterval({3, 0});
    schedule.setTimes({{4, 0}});
    schedule.setWeeklyDays({Qt::Sunday, Qt::Wednesday});
    schedule.setWeeklyTime({5, 0});
    schedule.setMonthDays({31});
    schedule.setMonthlyWeekDays({Qt::Friday});
    schedule.setMonthlyWeek(2);
    schedule.setMonthlyTime({6, 0});
    schedule.setRunMissed(true);
    QVERIFY(task.schedule() == schedule);

    QVERIFY(list.save(path()));
    QVERIFY(list.save(m_folder->path("new/tasks.tsk")));
    QCOMPARE(m_folder->tree(), Tree({{"tasks.tsk", bytes}, {"new/tasks.tsk", bytes}}));
}

void TaskListTest::busyStatesLoadAsErrors()
{
    const char loaded[] = {0, 3, 2, 3, 3, 3, 3};
    for (char state = 0; state <= TaskInfo::RestoringState; ++state) {
        TaskList list;
        QVERIFY(load(list, header(1) + record("{a}", "", state)));
        QCOMPARE(int(list.at(0)->state()), loaded[int(state)]);
        QVERIFY(!list.at(0)->lastRun().isValid());
    }
}

void TaskListTest::taskUnderEditKeepsItsStateInTheFile()
{
    const QByteArray bytes = header(1) + record("a");
    TaskList list;
    QVERIFY(load(list, bytes));
    list.at(0)->setState(TaskInfo::EditingState);
    QVERIFY(list.save(path()));
    QCOMPARE(file(), bytes);
}

void TaskListTest::changesAreAnnouncedOnce()
{
    TaskList list;
    const QSignalSpy changes(&list, &TaskList::listChanged);
    const QSignalSpy states(&list, &TaskList::stateChanged);
    QVERIFY(load(list, header(3) + record("a") + record("b") + record("c")));
    list.replace(list.at(1), std::make_unique<TaskInfo>(*list.at(1)));
    list.remove(list.at(0));
    list.find("b")->setState(TaskInfo::RunningState);

    QCOMPARE(ids(list), QStringList({"b", "c"}));
    QCOMPARE(QList(changes), QList<QVariantList>({{"a"}, {"b"}, {"c"}, {"b"}, {"a"}, {"b"}}));
    QCOMPARE(states.count(), 1);
}

void TaskListTest::fileCutOffAnywhereIsKeptAside()
{
    const QByteArray first = header(2) + record("a");
    const QByteArray whole = first + record("b");
    for (qsizetype size = first.size(); size < whole.size(); ++size) {
        TaskList list;
        QVERIFY(load(list, whole.first(size)));
        QCOMPARE(ids(list), QStringList("a"));
        QCOMPARE(list.keptAside(), path() + ".damaged");
        QCOMPARE(m_folder->read("tasks.tsk.damaged"), whole.first(size));
        m_folder->remove("tasks.tsk.damaged");
    }

    TaskList list;
    QVERIFY(load(list, whole.chopped(1)));
    QVERIFY(list.save(path()) && list.save(path()));
    QCOMPARE(list.keptAside(), path() + ".damaged");
    QCOMPARE(m_folder->tree(), Tree({{"tasks.tsk", header(1) + record("a")},
                                     {"tasks.tsk.damaged", whole.chopped(1)}}));
}

void TaskListTest::foreignFileLeavesTheListAndIsKeptAside()
{
    TaskList list;
    QVERIFY(!list.load(path()));
    QVERIFY(load(list, header(1) + record("a")));
    QCOMPARE(list.keptAside(), "");
    m_folder->write("tasks.tsk.damaged", "earlier");
    QVERIFY(!load(list, "something else"));
    QCOMPARE(list.keptAside(), path() + ".damaged-2");

    QVERIFY(list.save(path()));
    QCOMPARE(m_folder->tree(), Tree({{"tasks.tsk", header(1) + record("a")},
                                     {"tasks.tsk.damaged", "earlier"},
                                     {"tasks.tsk.damaged-2", "something else"}}));
}

void TaskListTest::absurdCountIsOnlyDamage()
{
    const QByteArray filter = text("*.tmp");
    const QByteArray manyFilters =
        record("a").replace(hex("00000002") + filter, hex("7fffffff") + filter);
    for (const QByteArray &bytes : {header(1) + manyFilters, header(0) + record("a")}) {
        TaskList list;
        QVERIFY(load(list, bytes));
        QCOMPARE(list.count(), 0);
        QVERIFY(list.save(path()));
        QVERIFY(m_folder->tree().values().contains(bytes));
    }
}

void TaskListTest::failedSaveLeavesTheOldFile()
{
    const QByteArray bytes = header(1) + record("a");
    TaskList list;
    QVERIFY(load(list, bytes));
    list.at(0)->setName("Renamed");

    // As on a full disk, the file opens and then takes only part of what is written.
    rlimit usual = {};
    ::getrlimit(RLIMIT_FSIZE, &usual);
    const rlimit small = {100, usual.rlim_max};
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = list.save(path());
    ::setrlimit(RLIMIT_FSIZE, &usual);

    QVERIFY(!saved);
    QCOMPARE(m_folder->tree(), Tree({{"tasks.tsk", bytes}}));
}

void TaskListTest::passwordsLiveInTheCredentialStore()
{
    TaskList list;
    QVERIFY(load(list, header(2) + record("a", "first") + record("b", "second")));
    QVERIFY(list.save(path()));
    QCOMPARE(file(), header(2) + record("a") + record("b"));

    TaskList next;
    QVERIFY(next.load(path()));
    QCOMPARE(next.at(0)->targetInfo().getPassword(), "first");
    QCOMPARE(next.at(1)->targetInfo().getPassword(), "second");

    next.at(0)->setTargetInfo(server(""));
    next.remove(next.at(1));
    QVERIFY(next.save(path()));
    QCOMPARE(CredentialStore::read("a/Target"), "");
    QCOMPARE(CredentialStore::read("b/Target"), "");
}

void TaskListTest::unreadablePasswordIsNotOverwritten()
{
    QVERIFY(CredentialStore::write("a/Target", "secret"));
    TaskList list;
    {
        const auto blocked = blockCredentialStore();
        QVERIFY(load(list, header(1) + record("a")));
        QCOMPARE(list.at(0)->targetInfo().getPassword(), "");
        QVERIFY(list.save(path()));
    }
    list.replace(list.at(0), std::make_unique<TaskInfo>(*list.at(0)));
    QVERIFY(list.save(path()));
    QCOMPARE(CredentialStore::read("a/Target"), "secret");
}

void TaskListTest::unreadablePasswordDoesNotPassToAnotherServer()
{
    QVERIFY(CredentialStore::write("a/Target", "secret"));
    TaskList list;
    {
        const auto blocked = blockCredentialStore();
        QVERIFY(load(list, header(1) + record("a")));
    }
    list.at(0)->setTargetInfo(server("", "elsewhere"));
    QVERIFY(list.save(path()));
    QCOMPARE(CredentialStore::read("a/Target"), "");
}

void TaskListTest::unstoredPasswordIsNeverLost()
{
    TaskList list;
    QVERIFY(load(list, header(1) + record("a", "old")));
    {
        // The file held it in the clear, so it stays there, and so do the changes of the tasks.
        const auto blocked = blockCredentialStore();
        list.at(0)->setState(TaskInfo::NotRunState);
        QVERIFY(list.save(path()));
        QVERIFY(list.keepsPasswordsInFile());
        QCOMPARE(file(), header(1) + record("a", "old", TaskInfo::NotRunState));
        list.at(0)->setTargetInfo(server("changed"));
        QVERIFY(list.save(path()));
        QCOMPARE(file(), header(1) + record("a", "changed", TaskInfo::NotRunState));
    }
    QVERIFY(list.save(path()));
    QVERIFY(!list.keepsPasswordsInFile());
    QCOMPARE(file(), header(1) + record("a", "", TaskInfo::NotRunState));
    QCOMPARE(CredentialStore::read("a/Target"), "changed");

    // Once in the store, a password never goes back into the file.
    list.at(0)->setTargetInfo(server("new"));
    {
        const auto blocked = blockCredentialStore();
        QVERIFY(!list.save(path()));
        QVERIFY(!list.keepsPasswordsInFile());
        QCOMPARE(file(), header(1) + record("a", "", TaskInfo::NotRunState));
    }
    QVERIFY(list.save(path()));
    QCOMPARE(CredentialStore::read("a/Target"), "new");
}

int main(int argc, char **argv)
{
    return runTest<TaskListTest>(argc, argv);
}

#include "TaskListTest.moc"
