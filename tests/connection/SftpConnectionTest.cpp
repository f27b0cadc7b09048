#include "connection/sftp/SftpPacket.h"
#include "platform/Folders.h"
#include "tests/connection/Transfers.h"
#include "tests/support/DriveImage.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnCounter.h"

#include <unistd.h>

/// What is particular to SFTP.
class SftpConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_ISOLATION(); }
    void keyboardInteractiveLogin();
    void changedHostKeyIsNeverSentThePassword();
    void hostKeyThatCannotBeKeptIsRefused();
    void halfDoneRenameDoesNotEndangerTheFile();
    void damagedRepliesAreRefused();
    void renamesGoTogether();
    void lookupsGoTogether();
    void foldersAreReadTogether_data();
    void foldersAreReadTogether();
    void syncsDoNotWaitForTheWrites();
    void downloadsDoNotWaitForTheClosing();
    void uploadIsOnTheDiskBeforeItsRename();
    void refusalCarriesTheServersWords();
    void orderThatBreaksOnTheWayLosesNothing();
    void refusedUndoFailsAndSaysWhere_data();
    void refusedUndoFailsAndSaysWhere();
};

void SftpConnectionTest::keyboardInteractiveLogin()
{
    const TestServer server(TestServer::InteractiveSshd);
    QCOMPARE(server.info("/").getConnection()->connect(), IConnection::ConnectOk);

    const ConnectionInfo wrong(ConnectionInfo::SftpConnection, TestServer::host, "/", server.port(),
                               TestServer::user, "guess");
    QCOMPARE(wrong.getConnection()->connect(), IConnection::ConnectLoginRefused);
}

void SftpConnectionTest::changedHostKeyIsNeverSentThePassword()
{
    const QString knownHosts = Folders::data() + "/known_hosts";
    TestServer server(TestServer::Sshd);
    const auto connection = connectTo(server.info("/"));
    server.kill();
    server.discardHostKey();
    server.start();

    QCOMPARE(connection->connect(), IConnection::ConnectUnreachable);
    QVERIFY(connection->errorString().contains("host key has changed"));
    QVERIFY(connection->errorString().contains(knownHosts));
    QTRY_VERIFY(server.log().contains("[preauth]"));
    QVERIFY2(!server.log().contains(TestServer::user), server.log());

    QVERIFY(QFile::remove(knownHosts));
    QCOMPARE(connection->connect(), IConnection::ConnectOk);
    QTRY_VERIFY(server.log().contains(TestServer::user));
    QCOMPARE(connection->errorString(), "");
}

void SftpConnectionTest::hostKeyThatCannotBeKeptIsRefused()
{
    Sandbox::reset();
    QVERIFY(QFile::link("/nowhere/known_hosts", Folders::data() + "/known_hosts"));
    const TestServer server(TestServer::Sshd);
    QCOMPARE(server.info("/").getConnection()->connect(), IConnection::ConnectUnreachable);
    Sandbox::reset();
}

void SftpConnectionTest::halfDoneRenameDoesNotEndangerTheFile()
{
    const Folder folder(Tree{{"copy", "one"}});
    QCOMPARE(::link(qPrintable(folder.path("copy")), qPrintable(folder.path("file"))), 0);
    const TestServer server(TestServer::Sshd);

    QVERIFY(upload(*connectTo(server.info(folder.path())), "copy", "two"));
    QCOMPARE(folder.tree(), Tree({{"copy", "two"}, {"file", "one"}}));
}

void SftpConnectionTest::damagedRepliesAreRefused()
{
    // One name, "a": a regular file of 5 bytes, changed at second 9, with one extension.
    const QByteArray names =
        QByteArray::fromHex("68 00000001 00000001 0000000161 00000000 8000000d 0000000000000005"
                            "000081a4 00000008 00000009 00000001 0000000178 0000000179");
    const Brackwin::FileInfo entry = Sftp::Reply(names).names().value().at(0);
    QVERIFY(entry.isFile() && entry.fileName() == "a" && entry.size() == 5);
    QCOMPARE(entry.msecsSinceEpoch(), 9000);
    for (qsizetype size = 0; size < names.size(); ++size)
        QVERIFY(!Sftp::Reply(names.first(size)).names());

    QVERIFY(!Sftp::Reply(QByteArray::fromHex("67 00000001 ffffffff 00")).data());
    QVERIFY(!Sftp::Reply(QByteArray::fromHex("69 00000001 00000000")).attributes());
    QVERIFY(!Sftp::Reply(QByteArray::fromHex("69 00000001 00000004 000081a4")).attributes());
    QVERIFY(!Sftp::Reply(QByteArray::fromHex("65 00000001")).hasStatus(Sftp::Ok));
}

// At a distance each wait for an answer counts, and the renames of several copies need only one.
void SftpConnectionTest::renamesGoTogether()
{
    const TestServer server(TestServer::Sshd);
    TurnCounter counter(server.port());
    Folder folder;
    QList<IConnection::Rename> renames;
    for (int index = 0; index < 8; ++index) {
        const QString name = QString("file%1").arg(index);
        folder.write(name, name.toUtf8());
        renames.append({name, "in/" + name});
    }
    folder.write("in/", "");
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    counter.reset();
    QCOMPARE(connection->renameFiles(renames), QList<bool>(renames.size(), true));
    // A flight of requests now and then reaches the server in two pieces, and looks like two.
    QVERIFY2(counter.turns() <= 2, qPrintable(QString::number(counter.turns())));
    QCOMPARE(folder.read("in/file7"), "file7");
}

void SftpConnectionTest::lookupsGoTogether()
{
    const TestServer server(TestServer::Sshd);
    TurnCounter counter(server.port());
    const Folder folder({{"a", "1"}, {"in/b", "22"}});
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    counter.reset();
    const auto infos = connection->fileInfos({"a", "in", "in/b", "missing", "a/below"});
    QVERIFY2(counter.turns() <= 2, qPrintable(QString::number(counter.turns())));
    QCOMPARE(infos[2].value().size(), 2);
    QVERIFY(infos[1].value().isDir());
    QVERIFY(!infos[3].value().exists());
    QVERIFY(!infos[4].value().exists());
}

void SftpConnectionTest::foldersAreReadTogether_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("turns");
    // The server hands out a hundred names at a time. Each count has one turn to spare, as a
    // flight of requests now and then reaches the server in two pieces.
    QTest::newRow("few") << 3 << 3;
    QTest::newRow("many") << 250 << 4;
}

void SftpConnectionTest::foldersAreReadTogether()
{
    QFETCH(int, files);
    QFETCH(int, turns);
    const TestServer server(TestServer::Sshd);
    TurnCounter counter(server.port());
    Folder folder({{"in/", ""}});
    QSet<QString> names{"in"};
    for (int index = 0; index < files; ++index) {
        names.insert(QString("file%1").arg(index));
        folder.write(QString("file%1").arg(index), "1");
    }
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    // The second listing also carries the closing of the first.
    for (int listing = 0; listing < 2; ++listing) {
        counter.reset();
        const auto entries = connection->listDir({}, Brackwin::FileInfo::OtherEntry);
        QVERIFY2(counter.turns() <= turns, qPrintable(QString::number(counter.turns())));
        QCOMPARE(QSet(entries.value().cbegin(), entries.value().cend()), names);
    }
    QCOMPARE(connection->listDir("in", Brackwin::FileInfo::OtherEntry), QStringList());
    QCOMPARE(connection->listDir("file0", Brackwin::FileInfo::OtherEntry), std::nullopt);
}

void SftpConnectionTest::syncsDoNotWaitForTheWrites()
{
    const TestServer server(TestServer::Sshd);
    TurnCounter counter(server.port());
    const Folder folder;
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    const auto stream = connection->openWrite("a");
    counter.reset();
    QByteArray contents;
    for (const QByteArray &part : QByteArrayList{"one", "two", "three", "four"}) {
        contents += part;
        QVERIFY(stream->write(part.constData(), part.size()) == part.size() && stream->sync());
    }
    // One turn to spare, for a flight that reaches the server in two pieces.
    QVERIFY2(counter.turns() <= 5, qPrintable(QString::number(counter.turns())));
    QVERIFY(stream->close());
    QCOMPARE(folder.read("a"), contents);
}

void SftpConnectionTest::downloadsDoNotWaitForTheClosing()
{
    const TestServer server(TestServer::Sshd);
    TurnCounter counter(server.port());
    const Folder folder({{"a", "1"}, {"b", randomBytes(100000)}});
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    counter.reset();
    // Each costs its lookup, its opening, a read and the read that finds the end.
    for (int round = 0; round < 3; ++round)
        QCOMPARE(download(*connection, "a"), "1");
    // One turn to spare, for a flight that reaches the server in two pieces.
    QVERIFY2(counter.turns() <= 13, qPrintable(QString::number(counter.turns())));

    // A file read only in part is closed all the same, and the next request is answered.
    const auto stream = connection->openRead("b");
    char buffer[100];
    QCOMPARE(stream->read(buffer, sizeof(buffer)), qint64(sizeof(buffer)));
    QVERIFY(stream->close());
    QCOMPARE(download(*connection, "b"), folder.read("b"));
    QVERIFY(connection->removeFile("b"));
    QVERIFY(!folder.exists("b"));
}

// The server flushes in the flight of the close, so the flush costs no wait of its own.
void SftpConnectionTest::uploadIsOnTheDiskBeforeItsRename()
{
    const Folder mountPoint;
    DriveImage drive(mountPoint.path());
    const TestServer server(TestServer::Sshd);
    TurnCounter counter(server.port());
    const auto connection = connectTo(server.info(mountPoint.path(), counter.port()));
    const QByteArray contents = randomBytes(100000);
    const auto stream = connection->openWrite("partial");
    QCOMPARE(stream->write(contents.constData(), contents.size()), contents.size());
    counter.reset();
    QVERIFY(stream->close());
    // One turn to spare, for a flight that reaches the server in two pieces.
    QVERIFY2(counter.turns() <= 2, qPrintable(QString::number(counter.turns())));
    QVERIFY(connection->renameFile("partial", "copy"));
    connection->disconnect();

    drive.cutPower();
    drive.restorePower();
    QCOMPARE(mountPoint.read("copy"), contents);
}

void SftpConnectionTest::refusalCarriesTheServersWords()
{
    const TestServer server(TestServer::Sshd);
    const Folder folder({{"full/a", "1"}});
    const auto connection = connectTo(server.info(folder.path()));
    QVERIFY(connection->failureReason().isEmpty());
    QVERIFY(!connection->removeDir("full"));
    QVERIFY(!connection->failureReason().isEmpty());
}

// The server takes up the requests that come together in reverse order, and a fresh connection
// finds that out only from the answers to the changes that left with their lookups: renames, one of
// which takes the name that another one leaves, and a new folder.
void SftpConnectionTest::orderThatBreaksOnTheWayLosesNothing()
{
    const TestServer server(TestServer::UnorderedSshd);
    const Folder folder({{"a", "one"}, {"b", "two"}, {"taken", "three"}, {"in/", ""}});
    const QList<IConnection::Rename> renames = {{"a", "in/a"}, {"in/a", "c"}, {"b", "taken"}};
    QCOMPARE(connectTo(server.info(folder.path()))->renameFiles(renames),
             QList<bool>({true, true, false}));
    QVERIFY(connectTo(server.info(folder.path()))->makeDir("in/new"));
    QCOMPARE(folder.tree(),
             Tree({{"b", "two"}, {"c", "one"}, {"taken", "three"}, {"in/new/", ""}}));
}

void SftpConnectionTest::refusedUndoFailsAndSaysWhere_data()
{
    QTest::addColumn<bool>("isRename");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("stray");
    QTest::newRow("rename") << true << QStringList{"stubborn", "in/x"} << "elsewhere/x";
    QTest::newRow("new folder") << false << QStringList{"in/stubborn"} << "elsewhere/stubborn";
}

// The change goes through a link, and the server refuses to give anything the name "stubborn" or
// to remove a folder of that name, so the change cannot be taken back.
void SftpConnectionTest::refusedUndoFailsAndSaysWhere()
{
    QFETCH(bool, isRename);
    QFETCH(QStringList, names);
    QFETCH(QString, stray);
    const TestServer server(TestServer::UnorderedSshd);
    const Folder folder({{"stubborn", "mine"}, {"elsewhere/", ""}});
    QVERIFY(QFile::link(folder.path("elsewhere"), folder.path("in")));
    const auto connection = connectTo(server.info(folder.path()));

    QVERIFY(isRename ? !connection->renameFile(names[0], names[1])
                     : !connection->makeDir(names[0]));
    const QString reason = connection->failureReason();
    QVERIFY2(reason.contains("Permission denied"), qPrintable(reason));
    for (const QString &name : std::as_const(names)) {
        QVERIFY2(reason.contains('/' + name), qPrintable(reason));
        // No later look takes the change for done.
        QVERIFY(!connection->fileInfo(name));
        QCOMPARE(connection->failureReason(), reason);
    }
    QVERIFY(QFileInfo::exists(folder.path(stray)));
}

int main(int argc, char **argv)
{
    return runTest<SftpConnectionTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "SftpConnectionTest.moc"
