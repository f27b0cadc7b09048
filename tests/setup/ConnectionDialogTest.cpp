#include "setup/ConnectionDialog.h"
#include "tests/setup/Chooser.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

class ConnectionDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatOverlapsTheOtherLocation_data();
    void refusesWhatOverlapsTheOtherLocation();
    void needsAFolderThatTheUserSelected();
    void newFolderIsTheChoice();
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

int main(int argc, char **argv)
{
    return runTest<ConnectionDialogTest>(argc, argv);
}

#include "ConnectionDialogTest.moc"
