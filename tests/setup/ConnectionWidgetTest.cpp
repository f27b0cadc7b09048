#include "setup/ConnectionWidget.h"
#include "engine/run/TaskProcessor.h"
#include "tests/setup/Chooser.h"
#include "tests/support/DriveImage.h"
#include "tests/support/Site.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestServer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeView>

namespace {

constexpr int patienceMs = 60'000;
const QString unreachable =
    "Login Error: Unable to connect to the server, please check the connection details.";
const QString selectLocation =
    "Select Location: Please select a location to create the new folder.";

/// The word that the widgets of a kind's page have in their names.
QString pageOf(const ConnectionInfo &location)
{
    return QStringList{"Local", "FTP", "SFTP", "Removable", "Network"}.at(location.getType());
}

class Chooser : public ConnectionWidget
{
public:
    Chooser() { show(); }

    /// Shows the location's page and logs in there, if it needs a login.
    void open(const ConnectionInfo &location, const QString &password) const
    {
        const QString page = pageOf(location);
        click(*this, "commandLinkButton" + page);
        if (page == "Local" || page == "Removable")
            return;
        if (page == "Network") {
            type(*this, "lineEditHostNetwork", location.getHost());
        } else {
            type(*this, "lineEditServer" + page, location.getHost());
            type(*this, "spinBoxPort" + page, QString::number(location.getPort()));
            type(*this, "lineEditUser" + page, location.getUser());
        }
        type(*this, "lineEditPassword" + page, password);
        click(*this, "pushButtonLogin" + page);
        QVERIFY(awaitLocation(*this));
    }

    void open(const ConnectionInfo &location) const { open(location, location.getPassword()); }

    /// Picks the drive from whatever else is attached to this computer.
    void pickDrive(const QString &mountPoint, const QString &label) const
    {
        click(*this, "commandLinkButtonRemovable");
        pick(*this, "comboBoxDrive", mountPoint + ' ' + label);
        QVERIFY(awaitLocation(*this));
    }
};

bool backsUp(const Folder &source, const ConnectionInfo &target)
{
    TaskInfo task("Test", localFolder(source.path()), target, TaskInfo::BackupTask, false, false, 0,
                  0, 0, 0, TaskInfo::FastScanTarget, {}, TaskInfo::ConflictSource);
    TaskProcessor processor(&task);
    processor.start();
    return processor.wait(patienceMs) && task.state() == TaskInfo::SuccessState;
}

} // namespace

class ConnectionWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_ISOLATION(); }
    void cleanup() { QCOMPARE(m_user.takeMessages(), ""); }

    void newFolderServesAsATarget_data() { addKindRows(Site::kinds()); }
    void newFolderServesAsATarget();
    void failedLoginEmptiesThePage_data() { addKindRows(ServedSite::kinds()); }
    void failedLoginEmptiesThePage();
    void topRowIsAFolderExceptOnANetworkPc_data() { addKindRows(ServedSite::kinds()); }
    void topRowIsAFolderExceptOnANetworkPc();
    void changedHostKeyIsExplained();
    void refreshFollowsTheDrives();
    void newFolderNeedsAPlaceAndAName();
    void detailsFoldAwayAndBack();
    void silentNetworkPcCanBeStopped();

private:
    DialogUser m_user;
};

void ConnectionWidgetTest::newFolderServesAsATarget()
{
    QFETCH(QString, kind);
    const Folder folder({{".hidden/a/", ""}, {".hidden/z/", ""}, {".hidden/file", "kept"}});
    const auto site = Site::make(kind, folder.path());
    const ConnectionInfo login = site->info();
    const Chooser chooser;
    chooser.open(login);
    const bool isDrive = login.getType() == ConnectionInfo::RemovableConnection;
    if (isDrive)
        chooser.pickDrive(folder.path(), login.getUser());

    const QString parent = isDrive ? ".hidden" : folder.path(".hidden");
    const QString name = "New <b>\\ földer";
    // The parent stays folded, as when the user has only clicked it.
    QVERIFY(chooseFolder(chooser, parent));
    makeFolder(m_user, chooser, name);
    QCOMPARE(m_user.takeMessages(), "");
    screenshot(chooser, "chooser-" + kind);

    // Next or Apply takes the new folder. With the parent still chosen, a Backup would empty it.
    QVERIFY(chooser.hasSelection());
    const ConnectionInfo chosen = chooser.connectionInfo();
    QCOMPARE(chosen, site->info(".hidden/" + name + '/'));
    const auto &tree = child<QTreeView>(chooser, "treeView" + pageOf(login));
    QVERIFY(tree.isExpanded(tree.currentIndex().parent()));
    QVERIFY(tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex())));

    QVERIFY(chooseFolder(chooser, parent));
    makeFolder(m_user, chooser, name);
    QCOMPARE(m_user.takeMessages(), "Error: The folder could not be created.");
    QCOMPARE(chooser.connectionInfo(), site->info(".hidden/"));
    QVERIFY(backsUp(Folder(Tree{{"notes/a.txt", "one"}}), chosen));
    QCOMPARE(folder.tree(".hidden"),
             Tree({{"a/", ""}, {"z/", ""}, {"file", "kept"}, {name + "/notes/a.txt", "one"}}));
}

void ConnectionWidgetTest::failedLoginEmptiesThePage()
{
    QFETCH(QString, kind);
    const Folder folder;
    const auto site = ServedSite::make(kind, folder.path());
    const ConnectionInfo login = site->info();
    const Chooser chooser;
    chooser.open(login);
    QCOMPARE(rowsOf(chooser, "treeView" + pageOf(login)), {login.getHost()});
    QVERIFY(chooseFolder(chooser, folder.path()));

    chooser.open(login, "wrong");
    QCOMPARE(m_user.takeMessages(),
             "Login Error: Your login details appear to be invalid, please check them.");
    QVERIFY(!chooser.hasSelection());
    QCOMPARE(rowsOf(chooser, "treeView" + pageOf(login)), QStringList());

    site->killServer();
    chooser.open(login);
    QVERIFY(m_user.takeMessages().startsWith(unreachable));
}

void ConnectionWidgetTest::topRowIsAFolderExceptOnANetworkPc()
{
    QFETCH(QString, kind);
    const Folder folder;
    const auto site = ServedSite::make(kind, folder.path());
    const Chooser chooser;
    chooser.open(site->info());
    QVERIFY(!chooser.hasSelection());

    QVERIFY(chooseFolder(chooser, ""));
    QCOMPARE(chooser.hasSelection(), pageOf(site->info()) != "Network");
    QVERIFY(chooseFolder(chooser, "/"));
    QVERIFY(chooser.hasSelection());
    QCOMPARE(chooser.connectionInfo().getRoot(), "/");
}

void ConnectionWidgetTest::changedHostKeyIsExplained()
{
    TestServer server(TestServer::Sshd);
    const Chooser chooser;
    chooser.open(server.info("/"));
    server.kill();
    server.discardHostKey();
    server.start();

    chooser.open(server.info("/"));
    const QString message = m_user.takeMessages();
    QVERIFY2(message.startsWith(unreachable) && message.contains("host key"), qPrintable(message));
}

void ConnectionWidgetTest::refreshFollowsTheDrives()
{
    const Folder first, second;
    DriveImage firstDrive(first.path(), "First");
    const Chooser chooser;
    DriveImage secondDrive(second.path(), "Second");
    const auto &drives = child<QComboBox>(chooser, "comboBoxDrive");
    QCOMPARE(drives.findText("Second", Qt::MatchEndsWith), -1);

    chooser.pickDrive(first.path(), "First");
    click(chooser, "pushButtonRefreshDrives");
    chooser.pickDrive(second.path(), "Second");
    click(chooser, "pushButtonRefreshDrives");
    QVERIFY(awaitLocation(chooser));
    QCOMPARE(rowsOf(chooser, "treeViewRemovable"), {second.path() + " (Second)"});
    QVERIFY(chooseFolder(chooser, ""));
    QCOMPARE(chooser.connectionInfo(), secondDrive.info("/"));

    firstDrive.unmount();
    chooser.pickDrive(first.path(), "First");
    QVERIFY(m_user.takeMessages().startsWith(unreachable));
    QVERIFY(!chooser.hasSelection());
    click(chooser, "pushButtonRefreshDrives");
    QVERIFY(awaitLocation(chooser));
    QCOMPARE(drives.findText("First", Qt::MatchEndsWith), -1);
    QCOMPARE(rowsOf(chooser, "treeViewRemovable").size(), 1);
}

void ConnectionWidgetTest::newFolderNeedsAPlaceAndAName()
{
    const Folder folder;
    const Chooser chooser;
    QCOMPARE(textOf(chooser, "labelHeader"), "Connection");
    click(chooser, "pushButtonNewFolder");
    QCOMPARE(m_user.takeMessages(), selectLocation);

    QVERIFY(chooseFolder(chooser, folder.path()));
    makeFolder(m_user, chooser, "");
    click(chooser, "pushButtonNewFolder"); // Cancelled.
    QCOMPARE(folder.tree(), Tree());

    // Only a name: anything else could make the folder outside the chosen one.
    folder.write("chosen/");
    for (const QString &name :
         QStringList{"../escaped", folder.path("absolute"), "two/levels", ".."}) {
        QVERIFY(chooseFolder(chooser, folder.path("chosen")));
        makeFolder(m_user, chooser, name);
        QCOMPARE(m_user.takeMessages(), "Error: The folder could not be created.");
    }
    QCOMPARE(folder.tree(), Tree({{"chosen/", ""}}));

    // What is selected on another page does not count.
    click(chooser, "commandLinkButtonFTP");
    click(chooser, "pushButtonNewFolder");
    QCOMPARE(m_user.takeMessages(), selectLocation);
}

void ConnectionWidgetTest::detailsFoldAwayAndBack()
{
    const Chooser chooser;
    for (const QString page : {"FTP", "SFTP", "Network"}) {
        click(chooser, "commandLinkButton" + page);
        QCOMPARE(child<QLineEdit>(chooser, "lineEditPassword" + page).echoMode(),
                 QLineEdit::Password);
        const QWidget &details = child(chooser, "widget" + page + "Details");
        const int fullHeight = details.height();
        click(chooser, "pushButton" + page + "Show");
        QTRY_COMPARE_WITH_TIMEOUT(details.maximumHeight(), 0, patienceMs);
        click(chooser, "pushButton" + page + "Show");
        QTRY_COMPARE_WITH_TIMEOUT(details.maximumHeight(), 200, patienceMs);
        QTRY_COMPARE(details.height(), fullHeight);
    }
}

// The one port of a network PC is only free in the test's own network.
void ConnectionWidgetTest::silentNetworkPcCanBeStopped()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 54545));
    const Chooser chooser;
    click(chooser, "commandLinkButtonNetwork");
    type(chooser, "lineEditHostNetwork", "127.0.0.1");
    click(chooser, "pushButtonLoginNetwork");
    QTRY_VERIFY(server.hasPendingConnections());
    QCOMPARE(textOf(chooser, "labelWaiting"), "Connecting to 127.0.0.1…");

    const std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    click(chooser, "pushButtonStop");
    QVERIFY(child(chooser, "pushButtonStop").isHidden());
    QCOMPARE(rowsOf(chooser, "treeViewNetwork"), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(peer->state() == QAbstractSocket::UnconnectedState, patienceMs);
}

int main(int argc, char **argv)
{
    return runTest<ConnectionWidgetTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ConnectionWidgetTest.moc"
