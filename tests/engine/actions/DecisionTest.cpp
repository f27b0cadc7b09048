#include "engine/RunContext.h"
#include "engine/actions/AutoSyncPicker.h"
#include "engine/actions/MirrorPicker.h"
#include "engine/actions/SyncPicker.h"
#include "engine/actions/TreeComparer.h"
#include "tests/support/TestMain.h"

using enum FileAction;

namespace {

constexpr int tolerance = 15;

/// "-" is missing and "20" exists with that date in seconds. "L" makes it larger, "=" in sync.
FileSnapshot snapshot(QString text)
{
    const bool inSync = text.contains('=');
    const qint64 size = text.contains('L') ? 2 : 1;
    if (text.startsWith('-'))
        return {QDateTime(), 0, false, inSync};
    return {text.remove('=').remove('L').toLongLong() * 1000, size, true, inSync};
}

/// The Source's snapshot and the Target's.
Versions versions(const QString &text)
{
    return {snapshot(text.section(' ', 0, 0)), snapshot(text.section(' ', 1, 1))};
}

struct Case
{
    const char *syncPoint; ///< Empty for none.
    const char *now;
    FileAction expected;
};

void check(const ActionPicker &picker, const QList<Case> &cases)
{
    for (const auto &[syncPoint, now, expected] : cases) {
        const FileAction action = *syncPoint ? picker.decide(versions(now), versions(syncPoint))
                                             : picker.decide(versions(now));
        QVERIFY2(
            action == expected,
            qPrintable(QString("From '%1' to '%2' gave %3").arg(syncPoint, now).arg(int(action))));
    }
}

FileNode rootWithSteps(const QList<int> &times)
{
    FileNode root;
    for (const int time : times)
        root.addStep(FileSnapshot::step(time));
    return root;
}

std::unique_ptr<ActionPicker> anyPicker()
{
    return std::make_unique<SyncPicker>(ConflictResolver(TaskInfo::ConflictPrompt), tolerance);
}

} // namespace

/// The corners of the decision rules that the scenarios on real folders do not reach.
class DecisionTest : public QObject
{
    Q_OBJECT

private slots:
    void mirror();
    void sync();
    void newestModified();
    void autoSync();
    void syncPointIsTheNewestSharedStep();
    void folderSumsUpItsChildren();
};

void DecisionTest::mirror()
{
    MirrorPicker picker(ConflictResolver(TaskInfo::ConflictSource), tolerance);
    check(picker, {{"", "100 85", Equal},
                   {"", "100 115", Equal},
                   {"", "100 84", OverwriteTarget},
                   {"", "100L 100", OverwriteTarget},
                   {"", "- -", Equal}});
    picker.setCircumstances({true, {}, {}});
    check(picker, {{"", "100 100", OverwriteTarget},
                   {"1= 50=", "1 50", Equal},
                   {"1 50=", "1 50", OverwriteTarget},
                   {"1= 2=", "3 2", OverwriteTarget},
                   {"1= 2=", "1 3", OverwriteTarget}});
}

void DecisionTest::sync()
{
    check(*anyPicker(), {{"", "1 -", CopyToTarget},
                         {"", "1 16", Equal},
                         {"", "1 17", Conflict},
                         {"- -", "- 1", CopyToSource},
                         {"- -", "1 2", Equal},
                         {"- -", "1L 1", Conflict},
                         {"1= 50L=", "1 50L", Equal},
                         {"1= 2=", "1 -", DeleteSource},
                         {"1= 2=", "3 -", Conflict},
                         {"1= 2=", "1 2L", OverwriteSource},
                         {"1= 2=", "9 9", Conflict},
                         {"1= 2=", "- -", Equal},
                         {"1 2", "9 9", Equal},
                         {"1 2", "1 -", Conflict},
                         {"1= -=", "1 -", Conflict},
                         // A change that was not carried over.
                         {"3 2=", "3 2", OverwriteTarget},
                         {"3 2=", "3 4", Conflict},
                         {"3 2=", "3 -", Conflict},
                         {"-= 2", "- 2", CopyToSource},
                         {"-= 2", "3 2", Equal},
                         {"- 2=", "- 2", DeleteTarget},
                         {"- 2=", "- 3", Conflict}});
    check(SyncPicker(ConflictResolver(TaskInfo::ConflictMode(9)), tolerance), {{"", "1L 1", Skip}});
    check(SyncPicker(ConflictResolver(TaskInfo::ConflictNewest), tolerance),
          {{"", "1L 1", Skip}, {"1= 2=", "9 9", Equal}});
}

void DecisionTest::newestModified()
{
    check(SyncPicker(ConflictResolver(TaskInfo::ConflictNewestModified), tolerance),
          {{"1= 50=", "1 -", DeleteSource},
           {"1 50", "1 -", Skip},
           {"1 50", "- 51", Skip},
           {"1 50", "2 50", OverwriteTarget},
           {"99 1", "99 2", OverwriteSource},
           {"1 50", "1 50", OverwriteSource},
           {"1= 2=", "9L 9", Skip},
           {"- 50", "- 50", CopyToSource},
           {"- 50", "1 -", Skip},
           {"- 50", "1 50", OverwriteTarget},
           {"- 50", "1 51", OverwriteSource},
           {"50 -", "50 -", CopyToTarget},
           {"50 -", "50 1", OverwriteSource},
           {"- -", "50 1", OverwriteTarget}});
}

void DecisionTest::autoSync()
{
    check(AutoSyncPicker(ConflictResolver(TaskInfo::ConflictPrompt), tolerance),
          {{"", "- 1", CopyToSource},
           {"", "1 2", OverwriteSource},
           {"", "1L 1", Conflict},
           {"- 9", "1 9", OverwriteTarget},
           {"9 -", "9 1", OverwriteSource},
           {"9 -", "9 -", CopyToTarget},
           {"1 2", "1 -", DeleteSource},
           {"1 2", "3 -", CopyToTarget},
           {"1= 2=", "1 2", Equal},
           {"1 2", "1 2", OverwriteSource},
           {"1= 9=", "2 9", OverwriteTarget},
           {"1= 2=", "9 3", OverwriteTarget}});
}

void DecisionTest::syncPointIsTheNewestSharedStep()
{
    const auto syncPoint = [](const QList<int> &sourceSteps, const QList<int> &targetSteps) {
        FileNode source = rootWithSteps(sourceSteps);
        FileNode target = rootWithSteps(targetSteps);
        TreeComparer comparer(&source, &target, anyPicker(), {});
        comparer.compare(RunContext());
        const auto found = comparer.syncPoint();
        return found ? QList{found->source, found->target} : QList<int>();
    };
    QCOMPARE(syncPoint({1, 2, 9}, {1, 3, 9}), QList({0, 0}));
    QCOMPARE(syncPoint({2, 9}, {1, 2, 3, 9}), QList({0, 1}));
    QCOMPARE(syncPoint({5, 1, 9}, {4, 5, 9}), QList({0, 1}));
    QCOMPARE(syncPoint({2, 9}, {3, 9}), QList<int>());
}

void DecisionTest::folderSumsUpItsChildren()
{
    const std::pair<QList<FileAction>, FileAction> cases[] = {
        {{}, Equal},
        {{Skip, Skip}, Skip},
        {{Skip, Equal}, Equal},
        {{Skip, OverwriteTarget}, OverwriteTarget},
        {{Equal, OverwriteTarget}, Multiple},
        {{CopyToTarget}, Multiple},
        {{OverwriteSource, Conflict}, Conflict}};
    for (const auto &[children, expected] : cases) {
        FileNode root = rootWithSteps({1});
        TreeComparer comparer(&root, &root, anyPicker(), {});
        for (int i = 0; i < children.size(); ++i) {
            root.insertFile(i, QString::number(i));
            comparer.setAction(root.file(i), children[i]);
        }
        QCOMPARE(comparer.folderAction(&root, &root, false), expected);
    }
}

int main(int argc, char **argv)
{
    return runTest<DecisionTest>(argc, argv);
}

#include "DecisionTest.moc"
