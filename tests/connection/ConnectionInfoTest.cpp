#include "connection/ConnectionInfo.h"
#include "tests/support/TestMain.h"

using enum ConnectionInfo::ConnectionType;

namespace {

ConnectionInfo at(ConnectionInfo::ConnectionType type, const QString &host, const QString &root,
                  unsigned int port = 0, const QString &user = {})
{
    return {type, host, root, port, user, "secret"};
}

} // namespace

class ConnectionInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void descriptionNamesThePlaceWithoutThePassword();
    void overlap_data();
    void overlap();
};

void ConnectionInfoTest::descriptionNamesThePlaceWithoutThePassword()
{
    const std::pair<ConnectionInfo, QString> cases[] = {
        {{LocalConnection, "/data/"}, "Local Folder: /data/"},
        {at(FtpConnection, "nas", "/a/", 21, "ann"), "FTP Server: ann@nas:21/a/"},
        {at(SftpConnection, "::1", "/", 22), "SFTP Server: [::1]:22/"},
        {at(RemovableConnection, "12-AB", "a/", 0, "Stick"), "Portable Drive: Stick/a/"},
        {at(RemovableConnection, "12-AB", "/"), "Portable Drive: 12-AB/"},
        {at(NetworkConnection, "desk", "/home/"), "Network PC: desk/home/"},
    };
    for (const auto &[info, description] : cases)
        QCOMPARE(info.getDescription(), description);
}

void ConnectionInfoTest::overlap_data()
{
    QTest::addColumn<ConnectionInfo>("first");
    QTest::addColumn<ConnectionInfo>("second");
    QTest::addColumn<bool>("overlaps");

    const auto sftp = at(SftpConnection, "nas", "/a/", 22, "ann");
    const auto ftp = at(FtpConnection, "nas", "/a/", 22, "ann");
    const auto drive = at(RemovableConnection, "12-AB", "a/");
    QTest::newRow("inside") << sftp << at(SftpConnection, "NAS", "//a/b", 22, "ann") << true;
    QTest::newRow("like name") << sftp << at(SftpConnection, "nas", "/ab/", 22, "ann") << false;
    QTest::newRow("other host") << sftp << at(SftpConnection, "box", "/a/", 22, "ann") << false;
    QTest::newRow("other port") << sftp << at(SftpConnection, "nas", "/a/", 23, "ann") << false;
    QTest::newRow("other SFTP user") << sftp << at(SftpConnection, "nas", "/", 22, "bo") << true;
    QTest::newRow("other FTP user") << ftp << at(FtpConnection, "nas", "/", 22, "bo") << false;
    QTest::newRow("other kind") << sftp << ftp << false;
    QTest::newRow("local") << sftp << ConnectionInfo(LocalConnection, "/a/") << false;
    QTest::newRow("absent drive") << drive << at(RemovableConnection, "12-AB", "/") << true;
    QTest::newRow("other drive") << drive << at(RemovableConnection, "34-CD", "a/") << false;
    const ConnectionInfo local(LocalConnection, "/a/b");
    QTest::newRow("this PC") << local << at(NetworkConnection, "LocalHost", "/a/") << true;
    QTest::newRow("this address") << local << at(NetworkConnection, "127.0.0.1", "/a/") << true;
    QTest::newRow("other PC") << local << at(NetworkConnection, "192.0.2.1", "/a/") << false;
    QTest::newRow("whole PC") << at(NetworkConnection, "desk", "")
                              << at(NetworkConnection, "desk", "/home/") << true;
}

void ConnectionInfoTest::overlap()
{
    QFETCH(ConnectionInfo, first);
    QFETCH(ConnectionInfo, second);
    QTEST(first.isSameOrParent(second), "overlaps");
    QTEST(second.isSameOrParent(first), "overlaps");
}

int main(int argc, char **argv)
{
    return runTest<ConnectionInfoTest>(argc, argv);
}

#include "ConnectionInfoTest.moc"
