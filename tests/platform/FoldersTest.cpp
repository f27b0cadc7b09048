#include "platform/Folders.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

class FoldersTest : public QObject
{
    Q_OBJECT

private slots:
    void dataFolderIsTheMainProgramsForEveryProgram();
    void temporaryFolderIsRefusedUnlessPrivate();
    void temporaryFolderOfAnotherUserIsRefused();
};

void FoldersTest::dataFolderIsTheMainProgramsForEveryProgram()
{
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName("Pellimor Server");
    QCOMPARE(Folders::data(), expected);
    QVERIFY(QDir(expected).exists());
}

void FoldersTest::temporaryFolderIsRefusedUnlessPrivate()
{
    const QString path = Folders::temporary().value();
    QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOther));
    QVERIFY(!Folders::temporary());

    const Folder elsewhere;
    QVERIFY(QDir().rmdir(path));
    QVERIFY(QFile::link(elsewhere.path(), path));
    QVERIFY(!Folders::temporary());
    QVERIFY(QFile::remove(path));
}

void FoldersTest::temporaryFolderOfAnotherUserIsRefused()
{
    const QByteArray path = QFile::encodeName(Folders::temporary().value());
    if (::chown(path.constData(), geteuid() + 1, -1) != 0)
        QSKIP("Needs root, to give a folder away.");
    QVERIFY(!Folders::temporary());
}

int main(int argc, char **argv)
{
    return runTest<FoldersTest>(argc, argv);
}

#include "FoldersTest.moc"
