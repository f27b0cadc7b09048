#include "engine/Reserved.h"
#include "tests/engine/support/Pair.h"
#include "tests/support/DriveImage.h"
#include "tests/support/TestMain.h"

using enum Side;

namespace {

constexpr int backupFiles = 2000;
constexpr int syncFiles = 300;

/// When the power fails: just before a call of one of these kinds.
enum class Moment {
    CopyTakesItsName, ///< A copy is renamed to its real name.
    CopyIsWritten,    ///< Bytes go to a copy under its reserved name.
    VersionMoves,     ///< A file that is replaced or deleted moves to the versioning folder.
    HistoryIsSwapped, ///< The new history takes the place of the old one.
    MarkerGoes,       ///< The run marker goes, once the histories are in place.
};

bool isRename(const Call &call)
{
    return call.name == "renameFile" || call.name == "replaceFile";
}

// The path of a rename is the name that it makes.
bool isAt(Moment moment, const Call &call)
{
    switch (moment) {
    case Moment::CopyTakesItsName:
        return isRename(call) && !call.path.startsWith("Pellimor_");
    case Moment::CopyIsWritten:
        return call.name == "write" && call.path.section('/', -1).startsWith("Pellimor_Copy");
    case Moment::VersionMoves:
        return isRename(call) && call.path.startsWith(Reserved::versioningFolder + '/');
    case Moment::HistoryIsSwapped:
        // Whichever of its two names the call gets.
        return isRename(call)
               && (call.path == Reserved::historyFile || call.path == Reserved::pendingHistoryFile);
    case Moment::MarkerGoes:
        return call.name == "removeFile" && call.path == Reserved::runMarker;
    }
    Q_UNREACHABLE();
    return false;
}

QString folderOf(Side side)
{
    return side == Source ? "Source" : "Target";
}

/// Contents of 1 to 4 KB that no other path or version has.
QByteArray contents(const QString &path, int version)
{
    const QByteArray line = QString("%1, version %2\n").arg(path).arg(version).toUtf8();
    const qsizetype size = 1024 + (qChecksum(line) % 3072);
    return line.repeated(size / line.size() + 1).first(size);
}

/// Folders of 50 files each.
Tree manyFiles(int count)
{
    Tree tree;
    for (int i = 0; i < count; ++i) {
        const QString path = QString("d%1/f%2").arg(i / 50).arg(i % 50);
        tree.insert(path, contents(path, 1));
    }
    return tree;
}

/// New versions of a fifth of the files on each side, and a new file on each: all the edits of
/// one side are to files that the other leaves alone, so none of them may be lost.
PerSide<Tree> editsOf(const Tree &files)
{
    PerSide<Tree> edits;
    const QStringList paths = files.keys();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i % 5 == 0)
            edits.source.insert(paths[i], contents(paths[i], 2));
        else if (i % 5 == 2)
            edits.target.insert(paths[i], contents(paths[i], 3));
    }
    edits.source.insert("new/from the Source", contents("new/from the Source", 1));
    edits.target.insert("d1/from the Target", contents("d1/from the Target", 1));
    return edits;
}

Tree within(const QString &folder, const Tree &tree)
{
    Tree moved;
    for (const auto &[path, bytes] : tree.asKeyValueRange())
        moved.insert(folder + '/' + path, bytes);
    return moved;
}

bool holds(const Tree &tree, const QString &path, const QByteArray &bytes)
{
    const auto found = tree.constFind(path);
    return found != tree.constEnd() && *found == bytes;
}

/// What is wrong with each file under its real name that holds neither its version from before
/// the run nor the one after it.
QStringList wrongFiles(const QString &folder, const Tree &found, const Tree &before,
                       const Tree &after)
{
    QStringList wrong;
    for (const auto &[path, bytes] : found.asKeyValueRange()) {
        if (path.endsWith('/') || holds(before, path, bytes) || holds(after, path, bytes))
            continue;
        const QString name = folder + '/' + path;
        if (bytes.isEmpty())
            wrong.append(name + " is empty after the cut");
        else if (!before.contains(path) && !after.contains(path))
            wrong.append(name + " is no file of the run");
        else
            wrong.append(
                QString("%1 holds %2 bytes of no version of it").arg(name).arg(bytes.size()));
    }
    return wrong;
}

/// How a folder differs from what it should hold. `old` holds the versions before the edits.
QStringList differences(const QString &folder, const Tree &found, const Tree &expected,
                        const Tree &old)
{
    QStringList lines;
    for (const auto &[path, bytes] : expected.asKeyValueRange()) {
        const QString name = folder + '/' + path;
        const auto there = found.constFind(path);
        if (there == found.constEnd())
            lines.append(name + " is missing");
        else if (*there == bytes)
            continue;
        else if (there->isEmpty())
            lines.append(name + " is empty");
        else if (holds(old, path, *there))
            lines.append(name + " has lost its edit");
        else
            lines.append(name + " holds another version");
    }
    for (const QString &path : found.keys()) {
        if (!expected.contains(path))
            lines.append(folder + '/' + path + " should not be there");
    }
    return lines;
}

/// The first few lines, and how many more there are.
QByteArray summary(const QStringList &lines)
{
    constexpr qsizetype shown = 5;
    QString text = lines.first(std::min(shown, lines.size())).join("; ");
    if (lines.size() > shown)
        text += QString("; and %1 more").arg(lines.size() - shown);
    return text.toUtf8();
}

/// Why a run failed, as its log tells.
QByteArray failure(const Pair &pair)
{
    QStringList lines{pair.task.lastError()};
    for (const QString &line : pair.log().split("\r\n")) {
        if (line.startsWith("***"))
            lines.append(line);
    }
    return summary(lines);
}

/// Runs the task until the `nth` call at `moment` to a side on the drive, where the power fails,
/// and then puts back on the drive what the cut has left. The run's later calls fail and it stops,
/// so its own result does not matter. False if the run never got there.
bool runUntilPowerCut(Pair &pair, DriveImage &drive, const QList<Side> &sidesOnDrive, Moment moment,
                      int nth)
{
    int seen = 0;
    bool isCut = false;
    std::ignore = pair.runFailing([&](const Call &call) {
        if (!isCut && sidesOnDrive.contains(call.side) && isAt(moment, call) && ++seen == nth) {
            drive.cutPower();
            pair.stop();
            isCut = true;
        }
        return isCut;
    });
    if (isCut)
        drive.restorePower();
    return isCut;
}

const char *nameOf(Moment moment)
{
    switch (moment) {
    case Moment::CopyTakesItsName:
        return "a copy takes its name";
    case Moment::CopyIsWritten:
        return "a copy is written";
    case Moment::VersionMoves:
        return "a version moves";
    case Moment::HistoryIsSwapped:
        return "a history is swapped";
    case Moment::MarkerGoes:
        return "a run marker goes";
    }
    Q_UNREACHABLE();
    return nullptr;
}

/// Which call of its kind the power fails before, in a run that makes `copies` copies: one well
/// inside the copies, or inside the moves, of which each copy that replaces a file makes one; or
/// the first swap or removal, when one side is done and the other is not.
int nthAt(Moment moment, int copies)
{
    switch (moment) {
    case Moment::CopyTakesItsName:
    case Moment::VersionMoves:
        return copies * 2 / 5;
    case Moment::CopyIsWritten:
        return copies / 2;
    case Moment::HistoryIsSwapped:
    case Moment::MarkerGoes:
        return 1;
    }
    Q_UNREACHABLE();
    return 0;
}

} // namespace

/// A power cut at any moment of a run on an ext4 drive with its default options leaves each file
/// under its real name whole, and the next runs lose no edit.
class PowerCutTest : public QObject
{
    Q_OBJECT

private slots:
    void firstBackupLeavesOnlyWholeCopies_data();
    void firstBackupLeavesOnlyWholeCopies();
    void syncLosesNoEdit_data();
    void syncLosesNoEdit();
};

void PowerCutTest::firstBackupLeavesOnlyWholeCopies_data()
{
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("nth");
    // A first Backup replaces nothing, so it moves no version.
    for (const Moment moment : {Moment::CopyTakesItsName, Moment::CopyIsWritten,
                                Moment::HistoryIsSwapped, Moment::MarkerGoes})
        QTest::newRow(nameOf(moment)) << moment << nthAt(moment, backupFiles);
}

// The Target then holds nothing but this task's copies, so a scheduled run that comes next must go
// on by itself, without a review.
void PowerCutTest::firstBackupLeavesOnlyWholeCopies()
{
    REQUIRE_ISOLATION();
    QFETCH(Moment, moment);
    QFETCH(int, nth);
    const Tree files = manyFiles(backupFiles);
    Pair pair(TaskInfo::BackupTask, files);
    const Folder mountPoint(Tree{{"Target/", ""}});
    DriveImage drive(mountPoint.path());
    pair.task.setTargetInfo({ConnectionInfo::LocalConnection, mountPoint.path("Target")});

    QVERIFY2(runUntilPowerCut(pair, drive, {Target}, moment, nth), "The run never got to the cut.");
    const QStringList torn = wrongFiles("Target", mountPoint.tree("Target"), {}, files);
    QVERIFY2(torn.isEmpty(), summary(torn));

    bool reviewed = false;
    pair.onWait = [&](TaskProcessor &) { reviewed = true; };
    QVERIFY2(pair.run(), failure(pair));
    QVERIFY2(!reviewed, "The run after the cut waited for a review.");
    const QStringList lost = differences("Target", mountPoint.tree("Target"), files, {});
    QVERIFY2(lost.isEmpty(), summary(lost));
}

void PowerCutTest::syncLosesNoEdit_data()
{
    QTest::addColumn<TaskInfo::ConflictMode>("mode");
    QTest::addColumn<bool>("versioning");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<int>("nth");
    // A fifth of the files on each side, and a new file on each.
    const int copies = 2 * (syncFiles / 5) + 2;
    for (const Moment moment :
         {Moment::CopyTakesItsName, Moment::CopyIsWritten, Moment::VersionMoves,
          Moment::HistoryIsSwapped, Moment::MarkerGoes}) {
        const int nth = nthAt(moment, copies);
        QTest::addRow("newest, versions kept, %s", nameOf(moment))
            << TaskInfo::ConflictNewest << true << moment << nth;
        QTest::addRow("Source wins, no versions, %s", nameOf(moment))
            << TaskInfo::ConflictSource << false << moment << nth;
    }
}

// Both sides were edited, so the run writes over files on both, and a cut may leave each file
// with its old version or its new one, never a torn one. The next runs finish what it began.
void PowerCutTest::syncLosesNoEdit()
{
    REQUIRE_ISOLATION();
    QFETCH(TaskInfo::ConflictMode, mode);
    QFETCH(bool, versioning);
    QFETCH(Moment, moment);
    QFETCH(int, nth);
    const Folder mountPoint(Tree{{"Source/", ""}, {"Target/", ""}});
    DriveImage drive(mountPoint.path());
    Pair pair(TaskInfo::SyncTask);
    pair.task.setSourceInfo({ConnectionInfo::LocalConnection, mountPoint.path("Source")});
    pair.task.setTargetInfo({ConnectionInfo::LocalConnection, mountPoint.path("Target")});
    pair.task.setConflictMode(mode);
    pair.task.setSourceVersioning(versioning);
    pair.task.setTargetVersioning(versioning);
    const Tree files = manyFiles(syncFiles);
    mountPoint.write(within("Source", files));
    QVERIFY2(pair.run(), failure(pair));

    const PerSide<Tree> edits = editsOf(files);
    Tree expected = files;
    for (const Side side : bothSides) {
        mountPoint.write(within(folderOf(side), edits[side]));
        expected.insert(edits[side]);
    }
    // The edits were saved long before the run, and a cut takes none of them away.
    drive.sync();
    const PerSide<Tree> before{mountPoint.tree("Source"), mountPoint.tree("Target")};
    QVERIFY2(runUntilPowerCut(pair, drive, {Source, Target}, moment, nth),
             "The run never got to the cut.");
    for (const Side side : bothSides) {
        const QStringList torn =
            wrongFiles(folderOf(side), mountPoint.tree(folderOf(side)), before[side], expected);
        QVERIFY2(torn.isEmpty(), summary(torn));
    }

    bool succeeded = false;
    for (int run = 0; run < 3 && !succeeded; ++run)
        succeeded = pair.run();
    QVERIFY2(succeeded, failure(pair));
    for (const Side side : bothSides) {
        const QStringList lost =
            differences(folderOf(side), mountPoint.tree(folderOf(side)), expected, files);
        QVERIFY2(lost.isEmpty(), summary(lost));
    }
}

int main(int argc, char **argv)
{
    return runTest<PowerCutTest>(argc, argv, Sandbox::PrivateMounts);
}

#include "PowerCutTest.moc"
