#include "tests/connection/Transfers.h"
#include "tests/support/Folder.h"
#include "tests/support/Site.h"
#include "tests/support/TestMain.h"

#include <malloc.h>

using Brackwin::FileInfo;

namespace {

/// More than all the buffers between the two ends can hold.
constexpr qsizetype bigSize = 64'000'000;

ConnectionInfo withLogin(const ConnectionInfo &info, const QString &host, const QString &password)
{
    return {info.getType(), host, info.getRoot(), info.getPort(), info.getUser(), password};
}

qint64 bytesInUse()
{
    const struct mallinfo2 heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

} // namespace

/// What every kind of location that is reached through a server promises besides.
class ServerConformanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { addKindRows(ServedSite::kinds()); }
    void initTestCase() { REQUIRE_ISOLATION(); }
    void init();
    void cleanup();

    void wrongPasswordIsRefused();
    void serverIsFoundByName();
    void topFolderCanBeBrowsed();
    void absentServerIsUnreachable();
    void lostServerIsNeitherEmptyNorAbsent();
    void lostServerFailsADownload();
    void lostServerFailsAnUpload();
    void filesStreamInBoundedMemory();
    void stopEndsTheWaitForAReply();
    void stopEndsTheWaitForAnUpload();

private:
    std::optional<Folder> m_folder;
    std::unique_ptr<ServedSite> m_site;
    std::unique_ptr<IConnection> m_connection;
    const std::atomic<bool> m_stopped = true;
};

void ServerConformanceTest::init()
{
    QFETCH_GLOBAL(QString, kind);
    m_folder.emplace(Tree{{"a", "one"}});
    m_site = ServedSite::make(kind, m_folder->path());
    m_connection = connectTo(m_site->info());
}

void ServerConformanceTest::cleanup()
{
    m_connection.reset();
    m_site.reset();
}

void ServerConformanceTest::wrongPasswordIsRefused()
{
    const ConnectionInfo info = m_site->info();
    for (const QString &password : {QString("guess"), QString(), info.getPassword() + "\r\nNOOP"}) {
        const auto connection = withLogin(info, info.getHost(), password).getConnection();
        QCOMPARE(connection->connect(), IConnection::ConnectLoginRefused);
        QVERIFY(!connection->errorString().contains("guess"));
        QVERIFY(!connection->fileInfo("a"));
    }
}

void ServerConformanceTest::serverIsFoundByName()
{
    const ConnectionInfo info = m_site->info();
    QCOMPARE(download(*connectTo(withLogin(info, "localhost", info.getPassword())), "a"), "one");
}

void ServerConformanceTest::topFolderCanBeBrowsed()
{
    const ConnectionInfo info = m_site->info();
    const auto connection = connectTo(
        {info.getType(), info.getHost(), "/", info.getPort(), info.getUser(), info.getPassword()});
    QVERIFY(connection->listDir("", FileInfo::DirEntry).value().contains("etc"));
    QCOMPARE(connection->listDir(m_folder->path(), FileInfo::OtherEntry), QStringList{"a"});
}

void ServerConformanceTest::absentServerIsUnreachable()
{
    const ConnectionInfo info = m_site->info();
    for (const char *host : {"", "192.0.2.1", "x@127.0.0.1/"}) {
        QCOMPARE(withLogin(info, host, info.getPassword()).getConnection()->connect(),
                 IConnection::ConnectUnreachable);
    }
    m_site->killServer();
    QCOMPARE(m_connection->connect(), IConnection::ConnectUnreachable);
}

void ServerConformanceTest::lostServerIsNeitherEmptyNorAbsent()
{
    QVERIFY(m_connection->infoDir("", FileInfo::OtherEntry));
    m_site->killServer();

    QVERIFY(!m_connection->fileInfo("missing"));
    QVERIFY(!m_connection->fileInfo("a"));
    QVERIFY(!m_connection->infoDir("", FileInfo::OtherEntry));
    QVERIFY(!m_connection->reconnect());

    m_site->startServer();
    QVERIFY(m_connection->reconnect());
    QCOMPARE(download(*m_connection, "a"), "one");
}

void ServerConformanceTest::lostServerFailsADownload()
{
    m_folder->write("big", QByteArray(bigSize, 'x'));
    const auto stream = m_connection->openRead("big");
    QVERIFY(stream->isValid());
    m_site->killServer();
    QVERIFY(!readAll(*stream));
}

void ServerConformanceTest::lostServerFailsAnUpload()
{
    const auto stream = m_connection->openWrite("b");
    QCOMPARE(stream->write("two", 3), 3);
    m_site->killServer();
    QVERIFY(!writeAll(*stream, "three"));
}

void ServerConformanceTest::filesStreamInBoundedMemory()
{
    const qint64 limit = bytesInUse() + bigSize / 4;
    char buffer[blockSize] = {};
    auto stream = m_connection->openWrite("big");
    for (qsizetype done = 0; done < bigSize; done += blockSize) {
        QCOMPARE(stream->write(buffer, blockSize), blockSize);
        QVERIFY(bytesInUse() < limit);
    }
    QVERIFY(stream->close());

    stream = m_connection->openRead("big");
    while (stream->read(buffer, blockSize) >= 0)
        QVERIFY(bytesInUse() < limit);
    QVERIFY(stream->close());
}

void ServerConformanceTest::stopEndsTheWaitForAReply()
{
    m_connection->setStopFlag(&m_stopped);
    QVERIFY(upload(*m_connection, "b", "still served"));

    m_site->freezeServer();
    QVERIFY(!m_connection->fileInfo("a"));
    QVERIFY(!m_connection->reconnect());
}

void ServerConformanceTest::stopEndsTheWaitForAnUpload()
{
    const auto stream = m_connection->openWrite("b");
    QVERIFY(stream->isValid());
    m_connection->setStopFlag(&m_stopped);
    m_site->freezeServer();
    QVERIFY(!writeAll(*stream, "never confirmed"));
}

int main(int argc, char **argv)
{
    return runTest<ServerConformanceTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ServerConformanceTest.moc"
