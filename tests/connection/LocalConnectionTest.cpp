#include "connection/local/LocalConnection.h"
#include "tests/connection/Transfers.h"
#include "tests/support/Folder.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/file.h>

using Brackwin::FileInfo;

namespace {

ConnectionInfo local(const QString &path)
{
    return {ConnectionInfo::LocalConnection, path};
}

/// A location that lists whatever it is told to, as a hostile server can.
struct Liar : LocalConnection
{
    using LocalConnection::LocalConnection;
    std::optional<QList<FileInfo>> doInfoDir(const QString &) override { return entries; }

    QList<FileInfo> entries;
};

} // namespace

/// What is particular to local folders.
class LocalConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void busyConnectionSoonNoticesAReplacedFolder();
    void renameCrossesMountPoints();
    void overlapIsSeenThroughLinks();
    void hostileEntryFailsTheListing();
    void leftoverOfACutMoveGoesAtTheNextListing_data();
    void leftoverOfACutMoveGoesAtTheNextListing();
    void detachedListerListsTheRootThatItWasGiven();
    void streamTakesAnotherFileWhole_data();
    void streamTakesAnotherFileWhole();
};

void LocalConnectionTest::busyConnectionSoonNoticesAReplacedFolder()
{
    const Folder folder(Tree{{"d/a", "one"}});
    const auto connection = connectTo(local(folder.path()));
    connection->setBusy(true);
    QVERIFY(connection->fileInfo("d/a").value().exists());
    folder.rename("d", "moved");
    QVERIFY(QFile::link(folder.path("moved"), folder.path("d")));
    QTRY_VERIFY(!connection->fileInfo("d/a").value().exists());
}

void LocalConnectionTest::renameCrossesMountPoints()
{
    REQUIRE_ISOLATION();
    const QByteArray tooBig(256 * 1024, 'x');
    const Folder folder({{"a", "one"}, {"b", "two"}, {"big", tooBig}, {"disk/", ""}});
    const MemoryDisk disk(folder.path("disk"), 64 * 1024);
    folder.write("disk/Pellimor_Moving.tmp", "mine");
    const QDateTime date({2020, 2, 3}, {4, 5, 6}, Qt::UTC);
    folder.setDate("a", date);
    QVERIFY(QFile::setPermissions(folder.path("a"), QFile::ReadOwner));
    const auto connection = connectTo(local(folder.path()));

    QVERIFY(connection->renameFile("a", "disk/a"));
    QVERIFY(!connection->renameFile("b", "disk/a"));
    QVERIFY(!connection->renameFile("big", "disk/big"));
    QVERIFY(connection->flush());
    QCOMPARE(folder.tree(), Tree({{"disk/a", "one"}, {"b", "two"}, {"big", tooBig}}));
    QCOMPARE(connection->listDir("disk", FileInfo::OtherEntry),
             QStringList({"Pellimor_Moving.tmp", "a"}));
    QCOMPARE(folder.read("disk/Pellimor_Moving.tmp"), "mine");
    QCOMPARE(connection->fileInfo("disk/a").value().date(), date);
    QCOMPARE(connection->fileInfo("disk/a").value().permissions().value_or(0), 0400u);
}

void LocalConnectionTest::overlapIsSeenThroughLinks()
{
    const Folder folder({{"data/inner/", ""}, {"data2/", ""}});
    QVERIFY(QFile::link(folder.path("data/inner"), folder.path("link")));
    const ConnectionInfo data = local(folder.path("data"));

    for (const char *path : {"data/", "data/inner", "link", "link/missing", ""})
        QVERIFY2(data.isSameOrParent(local(folder.path(path))), path);
    QVERIFY(data.isSameOrParent(local("/")));
    QVERIFY(!data.isSameOrParent(local(folder.path("data2"))));
}

void LocalConnectionTest::hostileEntryFailsTheListing()
{
    const auto listsBesideA = [](const QString &name, qint64 size = 0) {
        Liar liar("");
        liar.entries = {{"a", FileInfo::FileEntry, 0, 0}, {name, FileInfo::FileEntry, size, 0}};
        return liar.infoDir("", FileInfo::OtherEntry).has_value();
    };
    QVERIFY(listsBesideA("..b"));
    QVERIFY(!listsBesideA("b", -1));
    for (const QString &name :
         QStringList{"", ".", "..", "../b", "/b", QString("b") + QChar::Null, "a"})
        QVERIFY2(!listsBesideA(name), qPrintable(name));
}

void LocalConnectionTest::leftoverOfACutMoveGoesAtTheNextListing_data()
{
    QTest::addColumn<bool>("isDetached");
    QTest::newRow("by the connection") << false;
    QTest::newRow("by a detached lister") << true;
}

// A move to another disk that was cut off leaves its file behind, where one that goes on holds it.
void LocalConnectionTest::leftoverOfACutMoveGoesAtTheNextListing()
{
    QFETCH(bool, isDetached);
    const Folder folder({{"d/Pellimor_Moving_1f2e.tmp", "cut off"},
                         {"d/Pellimor_Moving_abc.tmp", "on its way"},
                         {"d/a", "1"}});
    QFile moving(folder.path("d/Pellimor_Moving_abc.tmp"));
    QVERIFY(moving.open(QFile::ReadOnly) && ::flock(moving.handle(), LOCK_EX) == 0);
    const auto connection = connectTo(local(folder.path()));
    const auto listing = isDetached ? connection->detachedLister()("d")
                                    : connection->infoDir("d", FileInfo::OtherEntry);
    QVERIFY(listing);
    QStringList names;
    for (const FileInfo &entry : *listing)
        names.append(entry.filePath());
    QCOMPARE(names, QStringList({"d/Pellimor_Moving_abc.tmp", "d/a"}));
    QCOMPARE(folder.tree(), Tree({{"d/a", "1"}}));
    QVERIFY(moving.exists());
}

// The lister of another thread lists what the connection had connected to, even once another
// folder has taken its path, and checks its paths as the connection does.
void LocalConnectionTest::detachedListerListsTheRootThatItWasGiven()
{
    const Folder folder({{"root/b", "1"}, {"root/a/c", "1"}});
    const auto connection = connectTo(local(folder.path("root")));
    const auto list = connection->detachedLister();
    QVERIFY(list);
    QVERIFY(QDir(folder.path()).rename("root", "moved"));
    folder.write("root/other", "2");
    QVERIFY(connection->reconnect());

    const auto listing = list("/");
    QVERIFY(listing);
    QCOMPARE(listing->size(), 2);
    QCOMPARE(listing->at(0).fileName(), "a");
    QVERIFY(listing->at(0).isDir());
    QCOMPARE(listing->at(1).filePath(), "/b");
    QCOMPARE(listing->at(1).size(), 1);
    QCOMPARE(connection->listDir({}, FileInfo::OtherEntry), QStringList{"other"});
    const QString deepest = QString("d/").repeated(IConnection::maxDepth - 1) + "d";
    QVERIFY(QDir(folder.path("moved")).mkpath(deepest + "/d"));
    QVERIFY(list(deepest));
    for (const QString &path : QStringList{"../root", "a/../..", "a//c", "missing", deepest + "/d"})
        QVERIFY2(!list(path), qPrintable(path.left(40)));
}

void LocalConnectionTest::streamTakesAnotherFileWhole_data()
{
    QTest::addColumn<bool>("acrossDisks");
    QTest::newRow("within one disk") << false;
    QTest::newRow("from one disk to another") << true;
}

// Each call takes what it can in one step, and a file takes several.
void LocalConnectionTest::streamTakesAnotherFileWhole()
{
    QFETCH(bool, acrossDisks);
    if (acrossDisks)
        REQUIRE_ISOLATION();
    constexpr qint64 step = 1024 * 1024;
    QByteArray large(5 * step + 3, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(large.data()), large.size() / 4);
    // Around the size of the first block that a copy through memory reads.
    const Tree files{{"empty", ""},
                     {"small", large.first(100)},
                     {"one block", large.first(16 * 1024)},
                     {"one block and a byte", large.first(16 * 1024 + 1)},
                     {"large", large}};
    const Folder folder(Tree{{"disk/", ""}});
    std::optional<MemoryDisk> disk;
    if (acrossDisks)
        disk.emplace(folder.path("disk"), 16 * step);
    folder.write(files);
    const auto origin = connectTo(local(folder.path()));
    const auto destination = connectTo(local(folder.path()));

    for (const auto &[name, bytes] : files.asKeyValueRange()) {
        const auto reader = origin->openRead(name);
        const auto writer = destination->openWrite("disk/" + name);
        qint64 done = 0;
        for (std::optional<qint64> count; (count = writer->writeFrom(*reader, step)) > 0;)
            done += *count;
        QCOMPARE(done, bytes.size());
        QVERIFY(writer->close() && reader->close());
        QCOMPARE(folder.read("disk/" + name), bytes);
    }
}

int main(int argc, char **argv)
{
    return runTest<LocalConnectionTest>(argc, argv, Sandbox::PrivateMounts);
}

#include "LocalConnectionTest.moc"
