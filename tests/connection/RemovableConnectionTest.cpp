#include "connection/IConnection.h"
#include "connection/removable/DeviceFinder.h"
#include "tests/support/DriveImage.h"
#include "tests/support/TestMain.h"

#include <QScopeGuard>

#include <sys/mount.h>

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
    void driveIsFoundWhereverItIsMounted();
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
