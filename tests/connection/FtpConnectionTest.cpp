#include "connection/ftp/FtpListing.h"
#include "tests/connection/Transfers.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnCounter.h"

using Entries = QList<FtpListing::Entry>;

/// What is particular to FTP.
class FtpConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void listsOfOtherServers();
    void factsOfOtherServers();
    void allGoesOverOneControlConnection();
    void passingFaultHidesNoDotFiles();
    void uploadThatArrivesShortFails();
    void renamesGoAtOnce_data();
    void renamesGoAtOnce();
    void lostControlConnectionIsMadeAgain();
    void uploadGoesWithoutWaitingToBeAsked();
    void refusedUploadFailsAndKeepsTheLogin();
    void listingGoesWithoutWaitingToBeAsked();
    void downloadAfterListingIsBinary();
    void listingForALookupServesTheNextListing();
    void lookupsGoAtOnce();
    void rootIsLookedForWithTheLogin_data();
    void rootIsLookedForWithTheLogin();
};

void FtpConnectionTest::listsOfOtherServers()
{
    using enum NameState;
    const std::pair<QByteArray, Entries> cases[] = {
        {"total 8\n-rw-r--r--+ 1 ann 12 Feb  3  2020 no group\n", {{"no group", File, 12}}},
        {"-rw-r--r-- 1 0 domain users 5000000000 Mär 3 04:05  b\r\n", {{" b", File, 5000000000}}},
        {"-rw-r--r-- 1 ann 5 2020 Feb 03 04:05 a\r\n", {{"a", File, 2020}}},
        {"drwxr-xr-x 2 0 0 4096 2020-02-03 04:05 iso\r\n", {{"iso", Folder}}},
        {"crw-rw-rw- 1 0 0 1,   3 Feb 03 04:05 null\r\n", {{"null", Special}}},
        {"lrwxrwxrwx 1 0 0 1 Feb 03 04:05 a -> b -> c\r\n", {{"a", Special}, {"a -> b", Special}}},
        {"02-03-20  04:05AM       <DIR>          My Files\r\n", {{"My Files", Folder}}},
        {"02-03-2020  16:05                 1234 1 a.txt\r\n", {{"1 a.txt", File, 1234}}},
        {"02-03-20  04:05PM    <JUNCTION>     link\r\n", {{"link", Special}}},
        {"ls: cannot open directory\r\n", {{"", Unknown}}},
    };
    for (const auto &[listing, entries] : cases)
        QVERIFY2(FtpListing::parseList(listing) == entries, listing);
}

void FtpConnectionTest::factsOfOtherServers()
{
    using enum NameState;
    const std::pair<QByteArray, Entries> cases[] = {
        {"type=cdir; /home\r\ntype=pdir; /\r\nType=Dir; a\r\n", {{"a", Folder}}},
        {"Size=3;Modify=19700101000002.5;Type=file; a; b\r\n", {{"a; b", File, 3, 2500}}},
        {"type=OS.unix=slink:/etc;size=4; link\r\n", {{"link", Special}}},
        {"type=file;size=3; no date\r\n", {{"", Unknown}}},
        {"type=file;size=3;modify=20201399000000; bad date\r\n", {{"", Unknown}}},
        {"type=dir; whole\r\ntype=dir; cut o", {{"whole", Folder}, {"", Unknown}}},
    };
    for (const auto &[listing, entries] : cases)
        QVERIFY2(FtpListing::parseFactList(listing) == entries, listing);
}

void FtpConnectionTest::allGoesOverOneControlConnection()
{
    REQUIRE_ISOLATION();
    const Folder folder;
    const TestServer server(TestServer::Pyftpdlib);
    const auto connection = connectTo(server.info(folder.path()));

    QVERIFY(connection->makePath("a/b"));
    QVERIFY(upload(*connection, "new", "one"));
    QVERIFY(connection->renameFile("new", "a/b/c"));
    QVERIFY(!connection->removeDir("a"));
    QVERIFY(!download(*connection, "missing"));
    QCOMPARE(download(*connection, "a/b/c"), "one");
    folder.remove("a/b");
    QVERIFY(!connection->infoDir("a/b", Brackwin::FileInfo::OtherEntry));
    QVERIFY(connection->removePath("a"));
    QCOMPARE(server.log().count("logged in"), 1);
}

void FtpConnectionTest::passingFaultHidesNoDotFiles()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::FaultyFtp);
    const Folder folder;
    const auto list = [&](const QString &root, const QString &path) {
        return connectTo(server.info(folder.path(root)))
            ->listDir(path, Brackwin::FileInfo::FileEntry);
    };
    for (const QString name : {"sound", "425", "451", "450", "501", "550"})
        folder.write({{name + "/.dot", ""}, {name + "/plain", ""}});

    QCOMPARE(list("sound", ""), QStringList({".dot", "plain"}));
    for (const char *fault : {"425", "451"})
        QVERIFY2(!list(fault, ""), fault);
    // These can mean that a server lacks the option, but not once it has listed the root with it.
    for (const char *refusal : {"450", "501", "550"}) {
        QCOMPARE(list(refusal, ""), QStringList{"plain"});
        QVERIFY2(!list("", refusal), refusal);
    }
}

void FtpConnectionTest::uploadThatArrivesShortFails()
{
    REQUIRE_ISOLATION();
    const Folder folder;
    const TestServer server(TestServer::FaultyFtp);
    const auto connection = connectTo(server.info(folder.path()));
    QVERIFY(!upload(*connection, "cut", "one"));
    QVERIFY(upload(*connection, "whole", "two"));
    QCOMPARE(folder.tree(), Tree({{"cut", "on"}, {"whole", "two"}}));
}

void FtpConnectionTest::renamesGoAtOnce_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::newRow("vsftpd, which asks with MDTM") << TestServer::Vsftpd;
    QTest::newRow("pyftpdlib, which asks with MLST") << TestServer::Pyftpdlib;
}

void FtpConnectionTest::renamesGoAtOnce()
{
    REQUIRE_ISOLATION();
    QFETCH(TestServer::Kind, kind);
    const TestServer server(kind);
    TurnCounter counter(server.port());
    const Folder folder;
    QList<IConnection::Rename> renames;
    for (int index = 0; index < 8; ++index) {
        const QString name = QString("file%1").arg(index);
        folder.write(name, name.toUtf8());
        renames.append({name, "in/" + name});
    }
    folder.write({{"in/", ""}, {"late", "mine"}});
    renames.append(IConnection::Rename("late", "in/taken"));
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    QVERIFY(connection->infoDir("in", Brackwin::FileInfo::OtherEntry));
    // Only the server can tell of a file that came after the listing.
    folder.write("in/taken", "theirs");

    // It is asked about every target in one flight, and renames the free ones in another.
    counter.reset();
    QList<bool> expected(renames.size(), true);
    expected.last() = false;
    QCOMPARE(connection->renameFiles(renames), expected);
    // A flight of commands now and then reaches the server in two pieces, and looks like two.
    QVERIFY2(counter.turns() <= 4, qPrintable(QString::number(counter.turns())));
    QCOMPARE(folder.read("in/file7"), "file7");
    QCOMPARE(folder.read("in/taken"), "theirs");
    QCOMPARE(folder.read("late"), "mine");
}

void FtpConnectionTest::lostControlConnectionIsMadeAgain()
{
    REQUIRE_ISOLATION();
    const Folder folder;
    folder.write("a", "one");
    TestServer server(TestServer::Vsftpd);
    const auto connection = connectTo(server.info(folder.path()));
    QVERIFY(connection->fileInfo("a"));
    server.kill();
    server.start();
    // The commands that would have gone at once find the connection closed, and wait for another.
    QVERIFY(connection->renameFile("a", "b"));
    QCOMPARE(folder.tree(), Tree({{"b", "one"}}));
}

void FtpConnectionTest::uploadGoesWithoutWaitingToBeAsked()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::Vsftpd);
    TurnCounter counter(server.port());
    const Folder folder;
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    QVERIFY(connection->infoDir("", Brackwin::FileInfo::OtherEntry));
    // One turn names the data port, the next brings STOR while the data go, and the last asks
    // whether the file has arrived whole.
    counter.reset();
    QVERIFY(upload(*connection, "new", "one"));
    QVERIFY2(counter.turns() <= 3, qPrintable(QString::number(counter.turns())));
    QCOMPARE(folder.read("new"), "one");
}

void FtpConnectionTest::refusedUploadFailsAndKeepsTheLogin()
{
    REQUIRE_ISOLATION();
    const Folder folder;
    folder.write("gone/", "");
    const TestServer server(TestServer::Pyftpdlib);
    const auto connection = connectTo(server.info(folder.path()));
    QVERIFY(connection->infoDir("gone", Brackwin::FileInfo::OtherEntry));
    // The listing still has the folder, but the server cannot make the file.
    folder.remove("gone");
    QVERIFY(!upload(*connection, "gone/new", "one"));
    QVERIFY(upload(*connection, "new", "two"));
    QCOMPARE(folder.tree(), Tree({{"new", "two"}}));
    QCOMPARE(server.log().count("logged in"), 1);
}

void FtpConnectionTest::listingGoesWithoutWaitingToBeAsked()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::Vsftpd);
    TurnCounter counter(server.port());
    const Folder folder({{"in/a", "one"}, {"in/b/", ""}});
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    QVERIFY(connection->fileInfo("in"));
    // One turn changes to the folder and names the data port, the next brings LIST while the
    // connection is made, and the last asks for the dates, which vsftpd lists without.
    counter.reset();
    const auto entries = connection->infoDir("in", Brackwin::FileInfo::OtherEntry);
    QVERIFY2(counter.turns() <= 3, qPrintable(QString::number(counter.turns())));
    QVERIFY(entries);
    QStringList names;
    for (const Brackwin::FileInfo &entry : *entries)
        names.append(entry.fileName());
    names.sort();
    QCOMPARE(names, QStringList({"a", "b"}));
}

void FtpConnectionTest::downloadAfterListingIsBinary()
{
    REQUIRE_ISOLATION();
    // pyftpdlib turns line ends into CR LF in text mode, which a listing leaves behind.
    const QByteArray lines = "one\ntwo\n";
    const Folder folder({{"a", lines}});
    const TestServer server(TestServer::Pyftpdlib);
    const auto connection = connectTo(server.info(folder.path()));
    QCOMPARE(download(*connection, "a"), lines);
    QVERIFY(connection->listDir("", Brackwin::FileInfo::OtherEntry));
    QCOMPARE(download(*connection, "a"), lines);
}

void FtpConnectionTest::listingForALookupServesTheNextListing()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::Vsftpd);
    TurnCounter counter(server.port());
    const Folder folder({{"in/a", "one"}, {"in/b/", ""}});
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    const auto names = [&] {
        const auto entries = connection->infoDir("in", Brackwin::FileInfo::OtherEntry);
        QStringList names;
        for (const Brackwin::FileInfo &entry : entries.value_or(QList<Brackwin::FileInfo>()))
            names.append(entry.fileName());
        names.sort();
        return names;
    };
    QVERIFY(connection->fileInfo("in/a").value().isFile());

    // Only the dates are asked for, which vsftpd lists without.
    counter.reset();
    QCOMPARE(names(), QStringList({"a", "b"}));
    QCOMPARE(counter.turns(), 1);

    // The listing serves once, and not after a change in its folder.
    folder.write("in/late", "two");
    QCOMPARE(names(), QStringList({"a", "b", "late"}));
    connection->disconnect();
    QCOMPARE(connection->connect(), IConnection::ConnectOk);
    QVERIFY(connection->fileInfo("in/a"));
    QVERIFY(upload(*connection, "in/c", "three"));
    QCOMPARE(names(), QStringList({"a", "b", "c", "late"}));
}

void FtpConnectionTest::lookupsGoAtOnce()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::Vsftpd);
    TurnCounter counter(server.port());
    const Folder folder({{"a", "1"}, {"in/b", "22"}});
    const auto connection = connectTo(server.info(folder.path(), counter.port()));
    QVERIFY(connection->fileInfo("in/b"));
    counter.reset();
    const auto infos = connection->fileInfos({"a", "in", "in/b", "missing", "a/below"});
    QVERIFY2(counter.turns() <= 2, qPrintable(QString::number(counter.turns())));
    QCOMPARE(infos[2].value().size(), 2);
    QVERIFY(infos[1].value().isDir());
    QVERIFY(!infos[3].value().exists());
    QVERIFY(!infos[4].value().exists());
}

void FtpConnectionTest::rootIsLookedForWithTheLogin_data()
{
    renamesGoAtOnce_data();
}

// The login asks the server what it can do, and the root goes along.
void FtpConnectionTest::rootIsLookedForWithTheLogin()
{
    REQUIRE_ISOLATION();
    QFETCH(TestServer::Kind, kind);
    const TestServer server(kind);
    TurnCounter counter(server.port());
    const Folder folder({{"plain/a", "1"}, {"Müll/b", "22"}});
    QList<int> turns;
    for (const QString root : {"plain", "Müll"}) {
        counter.reset();
        const auto connection = connectTo(server.info(folder.path(root), counter.port()));
        turns.append(counter.turns());
        QCOMPARE(connection->listDir("", Brackwin::FileInfo::FileEntry).value().size(), 1);
        QCOMPARE(server.info(folder.path(root + "/missing")).getConnection()->connect(),
                 IConnection::ConnectUnreachable);
    }
    // USER, PASS and libcurl's PWD, then the features with the root. A root that is not ASCII
    // waits until the server has said whether it speaks UTF-8.
    QVERIFY2(turns[0] <= 4, qPrintable(QString::number(turns[0])));
}

int main(int argc, char **argv)
{
    return runTest<FtpConnectionTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "FtpConnectionTest.moc"
