#include "connection/ConnectionInfo.h"
#include "connection/IConnection.h"
#include "tests/lanvoy/Wire.h"
#include "tests/support/FileServer.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <future>

using Brackwin::FileInfo;

namespace {

std::unique_ptr<IConnection> networkPc(const QString &root)
{
    return ConnectionInfo(ConnectionInfo::NetworkConnection, "localhost", root, {},
                          FileServer::password)
        .getConnection();
}

/// Plays a server that accepts the login and the root, and then lists these folders, one at a time.
std::future<void> serveListings(const QStringList &names)
{
    QByteArray replies = block(2, text("challenge")) + hex("01 01");
    for (const QString &name : names)
        replies += hex("01") + block(4, hex("0001") + record(name, 2, 0, 0));
    return std::async(std::launch::async, [replies, listener = Wire::listen()] {
        const Wire wire = listener.accept();
        wire.send(replies);
        wire.receive(1 << 16);
    });
}

} // namespace

/// What is particular to network PCs.
class NetworkConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_ISOLATION(); }

    void browsesFromTheVirtualRoot();
    void onlyTheVirtualRootListsDrives();
    void serverThatHangsUpRefusesNoLogin();
};

void NetworkConnectionTest::browsesFromTheVirtualRoot()
{
    const FileServer server;
    const Folder folder;
    const auto pc = networkPc("");
    QCOMPARE(pc->connect(), IConnection::ConnectOk);
    QVERIFY(pc->isConnected());
    QCOMPARE(pc->listDir("", FileInfo::DirEntry), QStringList{"/"});

    QString path;
    for (const QString &name : QStringList("/") + folder.path().split('/', Qt::SkipEmptyParts)) {
        const auto entries = pc->infoDir(path, FileInfo::DirEntry).value();
        const auto entry = std::ranges::find(entries, name, &FileInfo::fileName);
        QVERIFY2(entry != entries.end(), qPrintable(name));
        path = entry->filePath();
        const FileInfo again = pc->fileInfo(path).value();
        QVERIFY(again.isDir() && again.filePath() == path && again.fileName() == name);
    }
    QCOMPARE(path, folder.path());
    QVERIFY(pc->makePath(path + "/new/inner"));
    QVERIFY(!pc->fileInfo("relative") && !pc->fileInfo(path + "/.."));

    const auto chosen = networkPc(path + "/new/");
    QCOMPARE(chosen->connect(), IConnection::ConnectOk);
    QCOMPARE(chosen->listDir("/", FileInfo::DirEntry), QStringList{"inner"});
}

void NetworkConnectionTest::onlyTheVirtualRootListsDrives()
{
    for (const QString root : {"", "C:/data/"}) {
        const auto server = serveListings({"C:/", "/", "/etc", "..", ""});
        const auto pc = networkPc(root);
        QCOMPARE(pc->connect(), IConnection::ConnectOk);
        QCOMPARE(pc->infoDir("", FileInfo::DirEntry).has_value(), root.isEmpty());
        QVERIFY(!pc->infoDir("C:/Users", FileInfo::DirEntry));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!pc->infoDir("", FileInfo::DirEntry));
    }
}

void NetworkConnectionTest::serverThatHangsUpRefusesNoLogin()
{
    const auto server =
        std::async(std::launch::async, [listener = Wire::listen()] { listener.accept().finish(); });
    QCOMPARE(networkPc("/")->connect(), IConnection::ConnectUnreachable);
}

int main(int argc, char **argv)
{
    return runTest<NetworkConnectionTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "NetworkConnectionTest.moc"
