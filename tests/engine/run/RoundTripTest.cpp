#include "tests/engine/support/Pair.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"
#include "tests/support/TurnCounter.h"

namespace {

/// What a row counts the round trips of.
enum class Count {
    PerFile, ///< Each file that a Backup copies besides the rest of the run, each on its own.
    PerFileInAFolder, ///< The same, with each file in a new folder of its own.
    RunOfOneFile, ///< A whole Backup of one file with fast scan, the login and histories included.
};

/// Runs a Backup of the files to the server through the counter, and gives its round trips; -1
/// when it failed, or did not copy them all.
int turnsOfABackup(const TestServer &server, TurnCounter &counter, const Tree &files,
                   TaskInfo::FastScanMode fastScan)
{
    Pair pair(TaskInfo::BackupTask, files);
    pair.task.setFastScan(fastScan);
    pair.task.setTargetInfo(server.info(pair.target.path(), counter.port()));
    counter.reset();
    const bool succeeded = pair.run();
    if (succeeded && pair.target.tree() == files)
        return counter.turns();
    qWarning("%s", qPrintable(pair.log()));
    return -1;
}

/// The round trips per file that a Backup of more files costs over one of fewer, so that the rest
/// of the run, which waits the same for either, cancels out.
double turnsPerFile(const TestServer &server, TurnCounter &counter, bool inFolders)
{
    constexpr int fewer = 4;
    constexpr int more = 20;
    QList<int> turns;
    for (const int count : {fewer, more}) {
        Tree files;
        for (int index = 0; index < count; ++index) {
            const QString name = QString("file%1").arg(index);
            files.insert(inFolders ? name + '/' + name : name, QByteArray(index * 100, 'x'));
        }
        turns.append(turnsOfABackup(server, counter, files, TaskInfo::FastScanNone));
        if (turns.last() < 0)
            return qInf();
    }
    return double(turns[1] - turns[0]) / (more - fewer);
}

} // namespace

/// At a distance every round trip counts, even where the server is fast: each costs as much as a
/// small file. These hold SFTP and FTP to their budgets, counted on loopback.
class RoundTripTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_ISOLATION(); }
    void init() { Sandbox::reset(); }

    void runWaitsLittleForTheServer_data();
    void runWaitsLittleForTheServer();
};

void RoundTripTest::runWaitsLittleForTheServer_data()
{
    QTest::addColumn<TestServer::Kind>("server");
    QTest::addColumn<Count>("count");
    QTest::addColumn<int>("roundTrips");
    // SFTP: the open, then the data with the close, then the rename with the lookups that it
    // needs. FTP: the data port, the upload, the size and date that it left, the look at the name,
    // and the two steps of the rename.
    QTest::newRow("SFTP, per file") << TestServer::Sshd << Count::PerFile << 3;
    QTest::newRow("FTP, per file") << TestServer::Vsftpd << Count::PerFile << 7;
    // The folder is looked for, made, and looked at once its files are there; FTP needs three
    // commands to look for a name, and none to list a new folder.
    QTest::newRow("SFTP, per file in a folder")
        << TestServer::Sshd << Count::PerFileInAFolder << 3 + 3;
    QTest::newRow("FTP, per file in a folder")
        << TestServer::Vsftpd << Count::PerFileInAFolder << 7 + 5;
    // The login, the histories, the run marker and the copy, each with the looks that keep it
    // safe, and two to spare for flights that reach the server in two pieces. An empty Target has
    // no dates to compare, so FTP writes no file there to tell the server's clock.
    QTest::newRow("SFTP, run of one file") << TestServer::Sshd << Count::RunOfOneFile << 29;
    QTest::newRow("FTP, run of one file") << TestServer::Vsftpd << Count::RunOfOneFile << 28;
}

void RoundTripTest::runWaitsLittleForTheServer()
{
    QFETCH(TestServer::Kind, server);
    QFETCH(Count, count);
    QFETCH(int, roundTrips);
    const TestServer testServer(server);
    TurnCounter counter(testServer.port());
    const double turns =
        count == Count::RunOfOneFile
            ? turnsOfABackup(testServer, counter, {{"a", "1"}}, TaskInfo::FastScanTarget)
            : turnsPerFile(testServer, counter, count == Count::PerFileInAFolder);
    QVERIFY2(turns >= 0, "The Backup failed or left files out.");
    // Now and then a flight of requests reaches the server in two pieces, and looks like two: a
    // file may cost half a turn more, and a whole run has two to spare in its count.
    QVERIFY2(turns < roundTrips + 0.5, qPrintable(QString::number(turns)));
}

int main(int argc, char **argv)
{
    return runTest<RoundTripTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "RoundTripTest.moc"
