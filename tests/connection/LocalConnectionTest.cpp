#include "connection/ConnectionInfo.h"
#include "connection/IConnection.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <sys/mount.h>
#include <sys/stat.h>

using Brackwin::FileInfo;

namespace {

ConnectionInfo local(const QString &path)
{
    return {ConnectionInfo::LocalConnection, path};
}

std::unique_ptr<IConnection> connectTo(const QString &path)
{
    auto connection = local(path).getConnection();
    if (connection->connect() != IConnection::ConnectOk)
        qFatal("Cannot connect to %s", qPrintable(path));
    return connection;
}

} // namespace

/// What is particular to local folders.
class LocalConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void nothingPassesThroughLinksOrSpecialFiles();
    void deletedRootIsNeitherEmptyNorAbsent();
    void renameCrossesMountPoints();
    void overlapIsSeenThroughLinks();
};

void LocalConnectionTest::nothingPassesThroughLinksOrSpecialFiles()
{
    const Folder outside({{"secret", "kept"}, {"empty/", ""}});
    const Folder folder(Tree{{"root/plain", "one"}});
    QVERIFY(QFile::link(folder.path("root"), folder.path("way in")));
    QVERIFY(QFile::link(outside.path(), folder.path("root/out")));
    QVERIFY(QFile::link(outside.path("secret"), folder.path("root/link")));
    QCOMPARE(::mkfifo(qPrintable(folder.path("root/pipe")), 0600), 0);
    const auto connection = connectTo(folder.path("way in"));

    QCOMPARE(connection->listDir("", FileInfo::OtherEntry), QStringList{"plain"});
    QVERIFY(!connection->infoDir("out", FileInfo::OtherEntry));
    for (const char *path : {"link", "pipe", "out/secret"}) {
        QVERIFY(!connection->fileInfo(path).value().exists());
        QVERIFY(!connection->openRead(path)->isValid());
        QVERIFY(!connection->openWrite(path)->isValid());
        QVERIFY(!connection->renameFile(path, "moved"));
        QVERIFY(!connection->renameFile("plain", path));
        QVERIFY(!connection->removeFile(path));
    }
    QVERIFY(!connection->makePath("out/new"));
    QVERIFY(!connection->removeDir("out/empty"));
    QVERIFY(!connection->removePath("out"));
    QCOMPARE(outside.tree(), Tree({{"secret", "kept"}, {"empty/", ""}}));
}

void LocalConnectionTest::deletedRootIsNeitherEmptyNorAbsent()
{
    const Folder folder(Tree{{"root/a", "one"}});
    const auto connection = connectTo(folder.path("root"));
    folder.remove("root");

    QVERIFY(!connection->infoDir("", FileInfo::OtherEntry));
    QVERIFY(!connection->fileInfo("a"));
    QVERIFY(!connection->makePath("b"));
    QVERIFY(!connection->reconnect());
    QVERIFY(!folder.exists("root"));
}

void LocalConnectionTest::renameCrossesMountPoints()
{
    REQUIRE_ISOLATION();
    const QByteArray tooBig(256 * 1024, 'x');
    const Folder folder({{"a", "one"}, {"b", "two"}, {"big", tooBig}, {"disk/", ""}});
    const QByteArray disk = QFile::encodeName(folder.path("disk"));
    QCOMPARE(::mount("none", disk, "tmpfs", 0, "size=64k"), 0);
    const auto unmount = qScopeGuard([&] { ::umount2(disk, MNT_DETACH); });
    const QDateTime date({2020, 2, 3}, {4, 5, 6}, Qt::UTC);
    folder.setDate("a", date);
    const auto connection = connectTo(folder.path());

    QVERIFY(connection->renameFile("a", "disk/a"));
    QVERIFY(!connection->renameFile("b", "disk/a"));
    QVERIFY(!connection->renameFile("big", "disk/big"));
    QVERIFY(connection->flush());
    QCOMPARE(folder.tree(), Tree({{"disk/a", "one"}, {"b", "two"}, {"big", tooBig}}));
    QCOMPARE(connection->listDir("disk", FileInfo::OtherEntry), QStringList{"a"});
    QCOMPARE(connection->fileInfo("disk/a").value().date(), date);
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

int main(int argc, char **argv)
{
    return runTest<LocalConnectionTest>(argc, argv, Sandbox::PrivateMounts);
}

#include "LocalConnectionTest.moc"
