#include "connection/ftp/FtpConnection.h"
#include "connection/ftp/FtpListing.h"
#include "tests/connection/Transfers.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnCounter.h"

#include <QTimeZone>

using Entries = QList<FtpListing::Entry>;

/// What is particular to FTP.
class FtpConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void listsOfOtherServers();
    void factsOfOtherServers();
    void clockIsLearnedInQuartersOfAnHour();
    void allGoesOverOneControlConnection();
    void passingFaultHidesNoDotFiles();
    void uploadThatArrivesShortFails();
    void renamesGoTogether_data();
    void renamesGoTogether();
    void lostControlConnectionIsMadeAgain();
    void uploadGoesWithoutWaitingToBeAsked();
    void refusedUploadFailsAndKeepsTheLogin();
    void listingGoesWithoutWaitingToBeAsked();
    void downloadAfterListingIsBinary();
    void listingForALookupServesTheNextListing();
    void lookupsGoTogether();
    void rootIsLookedForWithTheLogin_data();
    void rootIsLookedForWithTheLogin();
    void datesFollowTheServersClock_data();
    void datesFollowTheServersClock();
    void plainServerIsServedFromItsListings();
    void refusedMdtmLeavesTheDatesOfTheListing();
    void serverWithoutDatesStillServes();
    void tabTravelsInNames_data();
    void tabTravelsInNames();
    void renameToAChangedNameFails();
    void refusedNameFailsOnlyItsFile();
    void refusedUndoFailsAndSaysWhere();
    void refusedEpsvIsNotAskedForAgain();
    void serverThatTakesOneCommandAtATime_data();
    void serverThatTakesOneCommandAtATime();
    void serverThatWantsEncryptionSaysSo_data();
    void serverThatWantsEncryptionSaysSo();
    void serverOfOneConnectionTakesTheNext_data();
    void serverOfOneConnectionTakesTheNext();
};

namespace {

constexpr auto everything = Brackwin::FileInfo::OtherEntry;

QDateTime wholeSeconds(const QDateTime &date)
{
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}

QDateTime modified(const Folder &folder, const QString &path)
{
    return QFileInfo(folder.path(path)).lastModified().toUTC();
}

/// Whether the date is the real one, cut to the minute, as a listing for people gives it.
bool isToTheMinute(const QDateTime &date, const QDateTime &real)
{
    return date <= real && real < date.addSecs(60);
}

} // namespace

void FtpConnectionTest::listsOfOtherServers()
{
    using enum NameState;
    constexpr qint64 minute = FtpListing::minuteMsecs;
    constexpr qint64 day = FtpListing::dayMsecs;
    const auto at = [](int year, int month, int day, int hour = 0, int minute = 0) {
        return QDateTime({year, month, day}, {hour, minute}, Qt::UTC).toMSecsSinceEpoch();
    };
    // A date without a year is the one nearest to this.
    const qint64 now = at(2021, 1, 10, 12);
    const std::pair<QByteArray, Entries> cases[] = {
        {"total 8\n-rw-r--r--+ 1 ann 12 Feb  3  2020 no group\n",
         {{"no group", File, 12, at(2020, 2, 3), day}}},
        {"-rw-r--r-- 1 0 domain users 5000000000 Mär 3 04:05  b\r\n", {{" b", File, 5000000000}}},
        {"-rw-r--r-- 1 ann 5 2020 Feb 03 04:05 a\r\n",
         {{"a", File, 2020, at(2021, 2, 3, 4, 5), minute}}},
        {"-rw-r--r-- 1 ann staff 7 Dec 30 23:59 last year\r\n",
         {{"last year", File, 7, at(2020, 12, 30, 23, 59), minute}}},
        {"-rw-r--r-- 1 ann staff 7 feb 29 10:00 leap\r\n",
         {{"leap", File, 7, at(2020, 2, 29, 10), minute}}},
        {"-rw-r--r-- 1 ann staff 7 Feb 30 10:00 never\r\n", {{"never", File, 7}}},
        {"drwxr-xr-x 2 0 0 4096 2020-02-03 04:05 iso\r\n",
         {{"iso", Folder, 0, at(2020, 2, 3, 4, 5), minute}}},
        {"crw-rw-rw- 1 0 0 1,   3 Feb 03 04:05 null\r\n", {{"null", Special}}},
        {"lrwxrwxrwx 1 0 0 1 Feb 03 04:05 a -> b -> c\r\n", {{"a", Special}, {"a -> b", Special}}},
        {"02-03-20  04:05AM       <DIR>          My Files\r\n",
         {{"My Files", Folder, 0, at(2020, 2, 3, 4, 5), minute}}},
        {"02-03-2020  16:05                 1234 1 a.txt\r\n",
         {{"1 a.txt", File, 1234, at(2020, 2, 3, 16, 5), minute}}},
        {"12-31-99  12:00AM                    3 y2k\r\n",
         {{"y2k", File, 3, at(1999, 12, 31), minute}}},
        {"01-02-120  12:30PM                   3 tm\r\n",
         {{"tm", File, 3, at(2020, 1, 2, 12, 30), minute}}},
        {"02-03-20  04:05PM    <JUNCTION>     link\r\n", {{"link", Special}}},
        {"ls: cannot open directory\r\n", {{"", Unknown}}},
    };
    for (const auto &[listing, entries] : cases)
        QVERIFY2(FtpListing::parseList(listing, now) == entries, listing);
}

void FtpConnectionTest::factsOfOtherServers()
{
    using enum NameState;
    constexpr qint64 second = FtpListing::secondMsecs;
    const std::pair<QByteArray, Entries> cases[] = {
        {"type=cdir; /home\r\ntype=pdir; /\r\nType=Dir; a\r\n", {{"a", Folder}}},
        {"Size=3;Modify=19700101000002.5;Type=file; a; b\r\n", {{"a; b", File, 3, 2500, 1}}},
        {"type=file;size=3;modify=19700101000002; c\r\n", {{"c", File, 3, 2000, second}}},
        {"type=OS.unix=slink:/etc;size=4; link\r\n", {{"link", Special}}},
        {"type=file;size=3; no date\r\n", {{"", Unknown}}},
        {"type=file;size=3;modify=20201399000000; bad date\r\n", {{"", Unknown}}},
        {"type=dir; whole\r\ntype=dir; cut o", {{"whole", Folder}, {"", Unknown}}},
    };
    for (const auto &[listing, entries] : cases)
        QVERIFY2(FtpListing::parseFactList(listing) == entries, listing);
}

void FtpConnectionTest::clockIsLearnedInQuartersOfAnHour()
{
    constexpr qint64 hour = 60 * FtpListing::minuteMsecs;
    constexpr qint64 local = 1'700'000'000'000;
    // The server's date for a file that has just been written, and its offset.
    const std::pair<qint64, qint64> cases[] = {
        {local + 9 * hour - 900, 9 * hour},
        {local + 9 * hour - 59'000, 9 * hour},
        {local - 5 * hour + 400, -5 * hour},
        {local - 5 * hour - 59'999, -5 * hour},
        {local + 5 * hour + 45 * FtpListing::minuteMsecs, 5 * hour + 45 * FtpListing::minuteMsecs},
        {local + 3 * FtpListing::minuteMsecs, 0},
        {local - 1000, 0},
    };
    for (const auto &[date, offset] : cases)
        QCOMPARE(FtpListing::clockOffset(date, local), offset);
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

void FtpConnectionTest::renamesGoTogether_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::newRow("vsftpd, which asks with MDTM") << TestServer::Vsftpd;
    QTest::newRow("pyftpdlib, which asks with MLST") << TestServer::Pyftpdlib;
}

void FtpConnectionTest::renamesGoTogether()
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
    // The commands that would have gone together find the connection closed, and wait for another.
    QVERIFY2(connection->renameFile("a", "b"), qPrintable(connection->failureReason()));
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

void FtpConnectionTest::lookupsGoTogether()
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
    renamesGoTogether_data();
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

void FtpConnectionTest::datesFollowTheServersClock_data()
{
    QTest::addColumn<QString>("zone");
    QTest::newRow("east of UTC") << "Asia/Tokyo";
    QTest::newRow("west of UTC") << "America/New_York";
}

// Debian's vsftpd gives the dates in its own zone, and its first upload tells the connection which.
void FtpConnectionTest::datesFollowTheServersClock()
{
    REQUIRE_ISOLATION();
    QFETCH(QString, zone);
    const TestServer server(TestServer::VsftpdLocalTime, zone);
    const QDateTime now =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const QList<QDateTime> dates = {now.addSecs(-3600), now.addDays(-200),
                                    QDateTime({2021, 7, 14}, {2, 30, 7}, Qt::UTC)};
    const Folder folder;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        folder.write(QString::number(i), "old");
        folder.setDate(QString::number(i), dates[i]);
    }
    const auto check = [&](FtpConnection &connection, const QString &written) {
        const auto entries = connection.infoDir("", Brackwin::FileInfo::FileEntry).value();
        for (const Brackwin::FileInfo &entry : entries) {
            const QDateTime date = connection.fileInfo(entry.fileName()).value().date();
            QCOMPARE(date, entry.date());
            if (entry.fileName() != written)
                QCOMPARE(date, dates[entry.fileName().toInt()]);
        }
    };
    FtpConnection connection(server.info(folder.path()));
    QCOMPARE(connection.connect(), IConnection::ConnectOk);
    QVERIFY(!connection.areDatesReliable());
    QVERIFY(connection.learnClock("scratch"));
    QVERIFY(!folder.exists("scratch"));
    QCOMPARE(connection.serverClockOffset() / 1000, QTimeZone(zone.toUtf8()).offsetFromUtc(now));
    check(connection, {});

    // Each upload tells the clock again.
    const auto stream = connection.openWrite("new");
    QVERIFY(writeAll(*stream, "one"));
    QVERIFY(connection.areDatesReliable());
    QCOMPARE(connection.datePrecision(), FtpListing::secondMsecs);
    // The server gives whole seconds.
    const QDateTime written = QFileInfo(folder.path("new")).lastModified().toUTC();
    const QDateTime date = stream->closedInfo().value().date();
    QVERIFY2(date <= written && written < date.addSecs(1), qPrintable(date.toString(Qt::ISODate)));
    QCOMPARE(connection.fileInfo("new").value().date(), date);
    check(connection, "new");

    // Another connection assumes what this one has learned, but does not rely on it.
    FtpConnection another(server.info(folder.path()));
    QCOMPARE(another.connect(), IConnection::ConnectOk);
    QVERIFY(!another.areDatesReliable());
    check(another, "new");
}

// A server of RFC 959 lists its files for people, and has only SIZE besides.
void FtpConnectionTest::plainServerIsServedFromItsListings()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::PlainFtp);
    const QDateTime recent = wholeSeconds(QDateTime::currentDateTimeUtc().addSecs(-3600));
    const QDateTime old({2021, 7, 14}, {2, 30, 7}, Qt::UTC);
    const Folder folder({{"in/a", "one"}, {"recent", "22"}, {"older/old", "333"}});
    folder.setDate("recent", recent);
    folder.setDate("older/old", old);
    FtpConnection connection(server.info(folder.path()));
    QCOMPARE(connection.connect(), IConnection::ConnectOk);

    // A run asks first for its history, which the first run does not find.
    QVERIFY(!connection.fileInfo("Pellimor_History.dat").value().exists());
    QCOMPARE(connection.listDir("", everything), QStringList({"in", "older", "recent"}));
    QCOMPARE(connection.fileInfo("in/a").value().size(), 3);
    QVERIFY(upload(connection, "new", "four"));
    QVERIFY(connection.areDatesReliable());
    QVERIFY(connection.renameFile("new", "in/b"));
    QCOMPARE(download(connection, "in/b"), "four");
    QCOMPARE(folder.read("in/b"), "four");
    QVERIFY(!connection.renameFile("in/a", "in/b"));

    QVERIFY(isToTheMinute(connection.fileInfo("in/b").value().date(), modified(folder, "in/b")));
    QVERIFY(isToTheMinute(connection.fileInfo("recent").value().date(), recent));
    QCOMPARE(connection.datePrecision(), FtpListing::minuteMsecs);
    // The listing gives only the day of an older file.
    const auto entries = connection.infoDir("older", Brackwin::FileInfo::FileEntry).value();
    QCOMPARE(entries.first().date(), old.date().startOfDay(Qt::UTC));
    QCOMPARE(connection.fileInfo("older/old").value().date(), entries.first().date());
    QCOMPARE(connection.datePrecision(), FtpListing::dayMsecs);
}

// The server names MDTM among its features, and refuses it as if the file were not there.
void FtpConnectionTest::refusedMdtmLeavesTheDatesOfTheListing()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::MdtmRefusingFtp);
    const Folder folder({{"a", "one"}});
    const auto connection = connectTo(server.info(folder.path()));
    const auto stream = connection->openWrite("new");
    QVERIFY(writeAll(*stream, "two"));
    QVERIFY(connection->renameFile("new", "b"));
    const auto info = connection->fileInfo("b");
    QVERIFY(info);
    QCOMPARE(info->size(), 3);
    QVERIFY(isToTheMinute(info->date(), modified(folder, "b")));
    const auto entries = connection->infoDir("", everything).value();
    QCOMPARE(entries.size(), 2);
    QVERIFY(isToTheMinute(entries.first().date(), modified(folder, "a")));
    QVERIFY(!connection->renameFile("a", "b"));
    QCOMPARE(folder.tree(), Tree({{"a", "one"}, {"b", "two"}}));
}

// Its listings name the months in a way that the connection does not read.
void FtpConnectionTest::serverWithoutDatesStillServes()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::UndatedFtp);
    const Folder folder({{"in/a", "one"}});
    FtpConnection connection(server.info(folder.path()));
    QCOMPARE(connection.connect(), IConnection::ConnectOk);
    QCOMPARE(connection.listDir("", everything), QStringList{"in"});
    QCOMPARE(connection.fileInfo("in/a").value().size(), 3);
    QVERIFY(upload(connection, "new", "two"));
    QVERIFY(connection.renameFile("new", "in/b"));
    QCOMPARE(connection.listDir("in", everything), QStringList({"a", "b"}));
    QCOMPARE(download(connection, "in/b"), "two");
    QCOMPARE(connection.fileInfo("in/b").value().size(), 3);
    QCOMPARE(connection.fileInfo("in/a").value().msecsSinceEpoch(), 0);
    QVERIFY(!connection.datePrecision());
    QVERIFY(!connection.areDatesReliable());
}

void FtpConnectionTest::tabTravelsInNames_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::newRow("vsftpd") << TestServer::Vsftpd;
    QTest::newRow("pyftpdlib") << TestServer::Pyftpdlib;
}

// Only a line end cannot be part of a command, and libcurl takes no other control character in a
// path either.
void FtpConnectionTest::tabTravelsInNames()
{
    REQUIRE_ISOLATION();
    QFETCH(TestServer::Kind, kind);
    const TestServer server(kind);
    const Folder folder({{"tab\there.txt", "one"}, {"in\tside/a", "two"}});
    const auto connection = connectTo(server.info(folder.path()));

    QCOMPARE(connection->listDir("", everything), QStringList({"in\tside", "tab\there.txt"}));
    QCOMPARE(connection->fileInfo("tab\there.txt").value().size(), 3);
    QCOMPARE(download(*connection, "tab\there.txt"), "one");
    QVERIFY(upload(*connection, "new\tfile", "three"));
    QVERIFY(connection->renameFile("new\tfile", "in\tside/b\tc"));
    QCOMPARE(connection->listDir("in\tside", everything), QStringList({"a", "b\tc"}));
    QCOMPARE(download(*connection, "in\tside/b\tc"), "three");
    QVERIFY(connection->makeDir("in\tside/d\te"));
    QVERIFY(connection->removeFile("in\tside/a"));
    QCOMPARE(folder.tree(),
             Tree({{"tab\there.txt", "one"}, {"in\tside/b\tc", "three"}, {"in\tside/d\te/", ""}}));
    QVERIFY(connection->removePath("in\tside"));
    QCOMPARE(folder.tree(), Tree({{"tab\there.txt", "one"}}));
}

// The server stores a name that ends in a blank with "_" in place of the blank. The file goes back
// to its name, as a failed rename loses nothing.
void FtpConnectionTest::renameToAChangedNameFails()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::RenamingFtp);
    const Tree theirs{{"trailing.txt", "theirs"}, {"trailing.txt__", "theirs too"}};
    const Folder folder(theirs);
    const auto connection = connectTo(server.info(folder.path()));
    QVERIFY(upload(*connection, "new", "mine"));
    QVERIFY(connection->listDir("", everything));
    Tree expected = theirs;
    expected.insert("new", "mine");

    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(!connection->renameFile("new", "trailing.txt "));
        QCOMPARE(connection->failureReason(), "The server has stored the file under another name.");
        QCOMPARE(folder.tree(), expected);
    }
    QCOMPARE(download(*connection, "new"), "mine");
    QVERIFY(!connection->makeDir("folder "));
    QCOMPARE(folder.tree(), expected);

    QVERIFY(upload(*connection, "a", "one"));
    QVERIFY(upload(*connection, "b", "two"));
    const QList<IConnection::Rename> renames = {{"a", "kept"}, {"b", "lost "}, {"new", "in "}};
    QCOMPARE(connection->renameFiles(renames), QList<bool>({true, false, false}));
    expected.insert("kept", "one");
    expected.insert("b", "two");
    QCOMPARE(folder.tree(), expected);
    QCOMPARE(connection->listDir("", Brackwin::FileInfo::FileEntry), QStringList(expected.keys()));
}

void FtpConnectionTest::refusedNameFailsOnlyItsFile()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::RenamingFtp);
    const Folder folder({{"a", "one"}});
    FtpConnection connection(server.info(folder.path()));
    QCOMPARE(connection.connect(), IConnection::ConnectOk);
    const QString refusal = "553 Prohibited file name.";
    const auto stream = connection.openWrite("back\\slash");
    QVERIFY(!writeAll(*stream, "two"));
    QCOMPARE(stream->failureReason(), refusal);
    QVERIFY(upload(connection, "b", "three"));
    QVERIFY(!connection.renameFile("a", "back\\slash"));
    QCOMPARE(connection.failureReason(), refusal);
    QVERIFY(connection.makeDir("c"));
    QVERIFY(!connection.makeDir("back\\slash"));
    QCOMPARE(connection.failureReason(), refusal);
    QVERIFY(connection.removeDir("c"));
    QCOMPARE(folder.tree(), Tree({{"a", "one"}, {"b", "three"}}));
    QCOMPARE(server.log().count("logged in"), 1);
}

// The server stores a name that ends in a blank with "_" in place of the blank, and refuses a name
// with a backslash, so the file that it stored under another name cannot go back.
void FtpConnectionTest::refusedUndoFailsAndSaysWhere()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::RenamingFtp);
    const Folder folder({{"back\\slash", "mine"}});
    const auto connection = connectTo(server.info(folder.path()));
    QVERIFY(!connection->renameFile("back\\slash", "lost "));
    const QString reason = "The server has stored /lost  as /lost_, and could not move it back to "
                           "/back\\slash: 553 Prohibited file name.";
    QCOMPARE(connection->failureReason(), reason);
    // No later look takes the rename for done.
    for (const char *name : {"back\\slash", "lost ", "lost_"}) {
        QVERIFY2(!connection->fileInfo(name), name);
        QCOMPARE(connection->failureReason(), reason);
    }
    QCOMPARE(folder.tree(), Tree({{"lost_", "mine"}}));
}

// libcurl asks for PASV by itself once EPSV has been refused, and it and the transfers that go
// without it keep to that, whichever of them finds out.
void FtpConnectionTest::refusedEpsvIsNotAskedForAgain()
{
    REQUIRE_ISOLATION();
    const TestServer server(TestServer::PassiveOnlyFtp);
    const QByteArray big = randomBytes(3'000'000);
    const Folder folder({{"in/a", "one"}, {"big", big}});
    enum First { Listing, Download, Upload };
    for (const First first : {Listing, Download, Upload}) {
        const auto connection = connectTo(server.info(folder.path()));
        if (first == Listing)
            QCOMPARE(connection->listDir("in", everything), QStringList{"a"});
        if (first == Upload)
            QVERIFY(upload(*connection, "b", "two"));
        QCOMPARE(download(*connection, "in/a"), "one");
        if (first != Upload)
            QVERIFY(upload(*connection, "b", "two"));
        QCOMPARE(connection->listDir("", everything), QStringList({"in", "b", "big"}));
        QCOMPARE(download(*connection, "b"), "two");
        QVERIFY(download(*connection, "big") == big);
        char buffer[blockSize];
        auto stream = connection->openRead("big");
        QVERIFY(stream->read(buffer, blockSize) >= 0);
        stream.reset();
        QVERIFY(upload(*connection, "c", "three"));
        QVERIFY(connection->removeFile("b"));
        QVERIFY(connection->removeFile("c"));
    }
    QCOMPARE(server.log().count("EPSV refused"), 3);
}

void FtpConnectionTest::serverThatTakesOneCommandAtATime_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::newRow("refusing the others") << TestServer::UnpipelinedFtp;
    QTest::newRow("hanging up") << TestServer::HangupFtp;
}

// The login finds it out, and from then on every connection to the server sends one command at a
// time, also where they would otherwise go together.
void FtpConnectionTest::serverThatTakesOneCommandAtATime()
{
    REQUIRE_ISOLATION();
    QFETCH(TestServer::Kind, kind);
    const TestServer server(kind);
    const Folder folder({{"a", "one"}, {"in/b", "two"}});
    for (int round = 0; round < 2; ++round) {
        const auto connection = connectTo(server.info(folder.path()));
        const auto infos = connection->fileInfos({"a", "in/b", "missing", "in"});
        QVERIFY(std::ranges::all_of(infos, &std::optional<Brackwin::FileInfo>::has_value));
        QCOMPARE(infos[1].value().size(), 3);
        QVERIFY(!infos[2].value().exists());
        QVERIFY(infos[3].value().isDir());
        QVERIFY(connection->makePath("new/deep"));
        QVERIFY(upload(*connection, "c", "three"));
        QVERIFY(upload(*connection, "d", "four"));
        const QList<IConnection::Rename> renames = {{"c", "new/deep/c"}, {"d", "a"}};
        QCOMPARE(connection->renameFiles(renames), QList<bool>({true, false}));
        QCOMPARE(connection->listDir("new/deep", everything), QStringList{"c"});
        QCOMPARE(download(*connection, "new/deep/c"), "three");
        QVERIFY(!connection->removeDir("new"));
        QVERIFY(connection->removePath("new"));
        QVERIFY(connection->removeFile("d"));
        QCOMPARE(folder.tree(), Tree({{"a", "one"}, {"in/b", "two"}}));
    }
    QCOMPARE(server.log().count("pipelining refused"), 1);
}

void FtpConnectionTest::serverThatWantsEncryptionSaysSo_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::newRow("vsftpd") << TestServer::VsftpdTls;
    QTest::newRow("pyftpdlib") << TestServer::TlsFtp;
}

// The password is not at fault, and another one would not help.
void FtpConnectionTest::serverThatWantsEncryptionSaysSo()
{
    REQUIRE_ISOLATION();
    QFETCH(TestServer::Kind, kind);
    const TestServer server(kind);
    const Folder folder;
    const auto connection = server.info(folder.path()).getConnection();
    QCOMPARE(connection->connect(), IConnection::ConnectUnreachable);
    QVERIFY2(connection->errorString().contains("encrypted connection"),
             qPrintable(connection->errorString()));
}

void FtpConnectionTest::serverOfOneConnectionTakesTheNext_data()
{
    QTest::addColumn<TestServer::Kind>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("vsftpd") << TestServer::Vsftpd << "421 There are too many connections";
    QTest::newRow("proftpd") << TestServer::Proftpd << "530 Sorry, the maximum number of clients";
    QTest::newRow("pure-ftpd") << TestServer::PureFtpd << "421 Too many connections";
}

// The server refuses another connection from the same address, and says why. It may still count a
// connection that has just ended, as when the run's own connects again.
void FtpConnectionTest::serverOfOneConnectionTakesTheNext()
{
    REQUIRE_ISOLATION();
    QFETCH(TestServer::Kind, kind);
    QFETCH(QString, refusal);
    const TestServer server(kind, {}, {.connectionsPerAddress = 1});
    const Folder folder({{"a", "one"}});
    FtpConnection connection(server.info(folder.path()));
    QCOMPARE(connection.connect(), IConnection::ConnectOk);
    FtpConnection other(server.info(folder.path()));
    QVERIFY(other.connect() != IConnection::ConnectOk);
    QVERIFY2(other.errorString().contains(refusal), qPrintable(other.errorString()));

    for (int round = 0; round < 10; ++round) {
        QCOMPARE(connection.connect(), IConnection::ConnectOk);
        QCOMPARE(download(connection, "a"), "one");
    }
    connection.disconnect();
    QCOMPARE(other.connect(), IConnection::ConnectOk);
}

int main(int argc, char **argv)
{
    return runTest<FtpConnectionTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "FtpConnectionTest.moc"
