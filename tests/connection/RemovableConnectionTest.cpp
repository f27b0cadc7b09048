#include "connection/IConnection.h"
#include "connection/removable/DeviceFinder.h"
#include "tests/support/DriveImage.h"
#include "tests/support/Permissions.h"
#include "tests/support/TestMain.h"

#include <QScopeGuard>
#include <QStorageInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

[[nodiscard]] auto bindMount(const QString &from, const QString &to)
{
    if (::mount(qPrintable(from), qPrintable(to), nullptr, MS_BIND, nullptr) != 0)
        qFatal("Cannot mount %s", qPrintable(to));
    return qScopeGuard([to] { ::umount2(qPrintable(to), MNT_DETACH); });
}

QList<Device> devicesOf(const DriveImage &drive)
{
    QList<Device> devices = DeviceFinder::getDevices();
    devices.removeIf([&](const Device &device) { return device.getSerial() != drive.serial(); });
    return devices;
}

} // namespace

/// What is particular to portable drives.
class RemovableConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_ISOLATION(); }
    void driveIsListedOnceAndOnlyWhereItShowsWhole();
    void udevIsAskedWhenTheDeviceCannotBeRead();
    void driveIsFoundWhereverItIsMounted();
    void unpluggedDriveIsNotBelieved();
    void localFoldersOverlapTheDrive();
};

void RemovableConnectionTest::driveIsListedOnceAndOnlyWhereItShowsWhole()
{
    const Folder folder({{"my stick/inner/", ""}, {"again/", ""}, {"part/", ""}, {"cover/", ""}});
    const DriveImage drive(folder.path("my stick"), "Früh 1");
    const auto part = bindMount(folder.path("my stick/inner"), folder.path("part"));
    const auto again = bindMount(folder.path("my stick"), folder.path("again"));
    QCOMPARE(devicesOf(drive), {Device("Früh 1", folder.path("my stick"), drive.serial())});

    const auto cover = bindMount(folder.path("cover"), folder.path("my stick"));
    QCOMPARE(devicesOf(drive), {Device("Früh 1", folder.path("again"), drive.serial())});
}

void RemovableConnectionTest::udevIsAskedWhenTheDeviceCannotBeRead()
{
    const Folder folder(Tree{{"stick/", ""}});
    const DriveImage drive(folder.path("stick"));
    const QString node = QStorageInfo(folder.path("stick")).device();
    struct stat status = {};
    QCOMPARE(::stat(qPrintable(node), &status), 0);
    QCOMPARE(::mknod(qPrintable(folder.path("locked")), S_IFBLK, status.st_rdev), 0);
    folder.write(
        QString("run/udev/data/b%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev)),
        "E:ID_FS_LABEL_ENC=%41\\x20Früh\nE:ID_FS_UUID_ENC=" + drive.serial().toUtf8() + '\n');
    const auto locked = bindMount(folder.path("locked"), node);
    const auto database = bindMount(folder.path("run"), "/run");

    const auto restorePrivileges = obeyPermissions();
    QCOMPARE(devicesOf(drive), {Device("%41 Früh", folder.path("stick"), drive.serial())});
}

void RemovableConnectionTest::driveIsFoundWhereverItIsMounted()
{
    const Folder first(Tree{{"backup/", ""}});
    const Folder second;
    DriveImage drive(first.path());
    const auto connection = drive.info("backup/").getConnection();
    QCOMPARE(connection->connect(), IConnection::ConnectOk);

    drive.unmount();
    QVERIFY(!connection->reconnect());
    QVERIFY(connection->errorString().contains("not attached"));
    QVERIFY(!connection->makeDir("astray"));
    QVERIFY(!connection->openWrite("astray")->isValid());
    QCOMPARE(first.tree(), Tree({{"backup/", ""}}));

    const DriveImage stranger(first.path());
    QCOMPARE(connection->connect(), IConnection::ConnectUnreachable);

    drive.mount(second.path());
    QVERIFY(connection->reconnect());
    QVERIFY(connection->makeDir("new"));
    QCOMPARE(second.tree(), Tree({{"backup/new/", ""}}));
}

void RemovableConnectionTest::unpluggedDriveIsNotBelieved()
{
    const Folder folder(Tree{{"a", "one"}});
    const DriveImage drive(folder.path());
    const auto connection = drive.info().getConnection();
    QCOMPARE(connection->connect(), IConnection::ConnectOk);
    QCOMPARE(connection->listDir("", Brackwin::FileInfo::OtherEntry), QStringList{"a"});
    QCOMPARE(connection->existsDir("missing"), false);
    const auto list = connection->detachedLister();
    QVERIFY(list && list({}));

    drive.unplug();
    QVERIFY(!connection->infoDir("", Brackwin::FileInfo::OtherEntry));
    QVERIFY(!list({}));
    QVERIFY(!connection->fileInfo("missing"));
    QVERIFY(!connection->reconnect());
}

void RemovableConnectionTest::localFoldersOverlapTheDrive()
{
    const Folder folder({{"stick/a/b/", ""}, {"stick/ab/", ""}, {"again/", ""}});
    const DriveImage drive(folder.path("stick"));
    const auto again = bindMount(folder.path("stick"), folder.path("again"));

    const std::pair<const char *, bool> cases[] = {
        {"", true},          {"stick/a", true},   {"stick/a/b", true},
        {"again/a/b", true}, {"stick/ab", false}, {"elsewhere", false},
    };
    for (const auto &[path, overlaps] : cases) {
        const ConnectionInfo local(ConnectionInfo::LocalConnection, folder.path(path));
        QVERIFY2(local.isSameOrParent(drive.info("a/")) == overlaps, path);
        QVERIFY2(drive.info("a/").isSameOrParent(local) == overlaps, path);
    }
}

int main(int argc, char **argv)
{
    return runTest<RemovableConnectionTest>(argc, argv, Sandbox::PrivateMounts);
}

#include "RemovableConnectionTest.moc"
