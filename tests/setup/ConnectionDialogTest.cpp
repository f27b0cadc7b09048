#include "setup/ConnectionDialog.h"
#include "tests/setup/Chooser.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int patienceMs = 30'000;

/// The chooser takes ports up to 9999.
[[nodiscard]] bool listenOnAFreePort(QTcpServer &server)
{
    for (quint16 port = 9999; port > 9000; --port) {
        if (server.listen(QHostAddress::LocalHost, port))
            return true;
    }
    return false;
}

/// Fills in a server's page with a login to the port on this computer, and presses Login.
void logInTo(const QWidget &dialog, const QString &page, quint16 port)
{
    click(dialog, "commandLinkButton" + page);
    type(dialog, "lineEditServer" + page, "127.0.0.1");
    type(dialog, "spinBoxPort" + page, QString::number(port));
    type(dialog, "lineEditUser" + page, "ann");
    click(dialog, "pushButtonLogin" + page);
}

} // namespace

class ConnectionDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatOverlapsTheOtherLocation_data();
    void refusesWhatOverlapsTheOtherLocation();
    void needsAFolderThatTheUserSelected();
    void newFolderIsTheChoice();
    void silentServerCanBeStopped_data();
    void silentServerCanBeStopped();
};

void ConnectionDialogTest::refusesWhatOverlapsTheOtherLocation_data()
{
    QTest::addColumn<bool>("isSource");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("otherSide");
    QTest::newRow("source") << true << "Source Connection"
                            << "Target";
    QTest::newRow("target") << false << "Target Connection"
                            << "Source";
}

void ConnectionDialogTest::refusesWhatOverlapsTheOtherLocation()
{
    QFETCH(bool, isSource);
    QFETCH(QString, otherSide);
    DialogUser user;
    const Folder folder({{"other/inside/", ""}, {"other2/", ""}});
    const ConnectionInfo other = localFolder(folder.path("other"));
    ConnectionDialog dialog(isSource, &other);
    dialog.show();
    QTEST(dialog.windowTitle(), "title");
    QTEST(textOf(dialog, "labelHeader"), "title");

    for (const char *path : {"", "other", "other/inside"}) {
        QVERIFY(chooseFolder(dialog, folder.path(path)));
        click(dialog, "commandLinkButtonApply");
        QCOMPARE(user.takeMessages(),
                 "Invalid Folder Selection: The folder you selected conflicts with the " + otherSide
                     + " folder.  You must change either the Source or Target location so they "
                       "are not the same or contain each other.");
        QVERIFY(dialog.isVisible());
    }

    QVERIFY(chooseFolder(dialog, folder.path("other2")));
    click(dialog, "commandLinkButtonApply");
    QCOMPARE(dialog.result(), QDialog::Accepted);
    QCOMPARE(dialog.connectionInfo(), localFolder(folder.path("other2")));
}

void ConnectionDialogTest::needsAFolderThatTheUserSelected()
{
    DialogUser user;
    ConnectionDialog dialog(false, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    for (const QString page : {"Network", "FTP", "SFTP", "Removable", "Local"}) {
        click(dialog, "commandLinkButton" + page);
        screenshot(dialog, "dialog-" + page);
    }
    QCOMPARE(dialog.size(), QSize(620, 500));

    // The focus has made "/" the tree's current row, which nobody has chosen.
    QVERIFY(child(dialog, "treeViewLocal").hasFocus());
    click(dialog, "commandLinkButtonApply");
    QCOMPARE(user.takeMessages(),
             "Select Folder: Please select a folder location before continuing.");
    click(dialog, "commandLinkButtonCancel");
    QVERIFY(!dialog.isVisible() && dialog.result() == QDialog::Rejected);

    dialog.show();
    QVERIFY(chooseFolder(dialog, "/"));
    click(dialog, "commandLinkButtonApply");
    QCOMPARE(dialog.result(), QDialog::Accepted);
    QCOMPARE(dialog.connectionInfo().getHost(), "/");
}

void ConnectionDialogTest::newFolderIsTheChoice()
{
    DialogUser user;
    const Folder folder({{"precious.txt", "only copy"}, {"Holiday/", ""}});
    ConnectionDialog dialog(false, nullptr);
    dialog.show();
    QVERIFY(chooseFolder(dialog, folder.path()));
    makeFolder(user, dialog, "MyBackup");
    click(dialog, "commandLinkButtonApply");
    QCOMPARE(dialog.result(), QDialog::Accepted);
    QCOMPARE(dialog.connectionInfo(), localFolder(folder.path("MyBackup")));
    QCOMPARE(user.takeMessages(), "");
}

void ConnectionDialogTest::silentServerCanBeStopped_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("FTP") << "FTP";
    QTest::newRow("SFTP") << "SFTP";
}

// The server takes the connection, and never says a word.
void ConnectionDialogTest::silentServerCanBeStopped()
{
    QFETCH(QString, page);
    QTcpServer server;
    QVERIFY(listenOnAFreePort(server));
    DialogUser user;
    ConnectionDialog dialog(false, nullptr);
    dialog.show();
    QElapsedTimer clock;
    clock.start();
    logInTo(dialog, page, server.serverPort());
    QVERIFY(clock.elapsed() < 5'000);

    // The window goes on meanwhile, and says what it waits for.
    QTRY_VERIFY(server.hasPendingConnections());
    bool ticked = false;
    QTimer::singleShot(100, &dialog, [&ticked] { ticked = true; });
    QTRY_VERIFY(ticked);
    QCOMPARE(textOf(dialog, "labelWaiting"), "Connecting to 127.0.0.1…");
    QVERIFY(child(dialog, "pushButtonStop").isVisible());
    screenshot(dialog, "dialog-connecting-" + page);

    const std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    clock.restart();
    click(dialog, "pushButtonStop");
    QVERIFY(clock.elapsed() < 1'000);
    QVERIFY(child(dialog, "pushButtonStop").isHidden());
    QVERIFY(child(dialog, "labelWaiting").isHidden());
    QCOMPARE(rowsOf(dialog, "treeView" + page), QStringList());
    // The connection gives up on the server soon, without a word to the user.
    QTRY_VERIFY_WITH_TIMEOUT(peer->state() == QAbstractSocket::UnconnectedState, patienceMs);
    QCOMPARE(user.takeMessages(), "");

    // Nor does a dialog that closes while it waits hold up the window.
    {
        ConnectionDialog waiting(false, nullptr);
        waiting.show();
        logInTo(waiting, page, server.serverPort());
        QTRY_VERIFY(server.hasPendingConnections());
        clock.restart();
    }
    QVERIFY(clock.elapsed() < 1'000);
    const std::unique_ptr<QTcpSocket> second(server.nextPendingConnection());
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QAbstractSocket::UnconnectedState, patienceMs);
}

int main(int argc, char **argv)
{
    return runTest<ConnectionDialogTest>(argc, argv);
}

#include "ConnectionDialogTest.moc"
