#include "connection/local/LocalConnection.h"
#include "models/FileSelectModel.h"
#include "platform/Folders.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

constexpr int patienceMs = 30'000;

std::unique_ptr<IConnection> connectionTo(const Folder &folder, const QString &path = {})
{
    return std::make_unique<LocalConnection>(folder.path(path));
}

/// Waits until the location has answered every question.
[[nodiscard]] bool settles(const FileTreeModel &model)
{
    return QTest::qWaitFor([&model] { return !model.isBusy(); }, patienceMs);
}

/// Opens the folder as a view does, and waits for its rows.
QStringList names(FileTreeModel &model, const QModelIndex &parent)
{
    model.fetchMore(parent);
    if (!settles(model))
        qFatal("The location does not answer.");
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names.append(model.index(row, 0, parent).data().toString());
    return names;
}

QModelIndex indexOf(FileTreeModel &model, const QString &path)
{
    QModelIndex index = model.index(0, 0);
    for (const QString &name : path.split('/', Qt::SkipEmptyParts))
        index = model.index(int(names(model, index).indexOf(name)), 0, index);
    return index;
}

bool wasProbed(const QString &suffix)
{
    return QFile::exists(*Folders::temporary() + "/brackwinTempFileIcon." + suffix);
}

} // namespace

class FileTreeModelTest : public QObject
{
    Q_OBJECT

private slots:
    void listsEachFolderOnceAndOnlyWhenAsked();
    void showsFilesOnRequest();
    void failedLoginLeavesNoRows();
    void newFolderAppearsInOrder();
    void refusedFolderChangesNothing();
    void uncheckingAnEntryKeepsTheRestOfItsFolder();
    void iconsAreProbedOncePerRecentSuffix();
};

void FileTreeModelTest::listsEachFolderOnceAndOnlyWhenAsked()
{
    const Folder folder({{"a/one/", ""}, {"empty/", ""}, {"file.txt", "x"}});
    FileTreeModel model(connectionTo(folder), "Here", true);
    QVERIFY(model.isConnecting() && model.isBusy());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(settles(model));
    QCOMPARE(model.loginResult(), IConnection::ConnectOk);
    QCOMPARE(names(model, {}), {"Here"});
    QCOMPARE(model.columnCount(indexOf(model, "a")), 1);
    QCOMPARE(names(model, indexOf(model, "")), QStringList({"a", "empty"}));

    folder.write("a/two/");
    QCOMPARE(names(model, indexOf(model, "a")), QStringList({"one", "two"}));
    folder.write("a/three/");
    QCOMPARE(model.rowCount(indexOf(model, "a")), 2);
    QCOMPARE(model.filePath(indexOf(model, "a/two")), "a/two");
    QCOMPARE(model.filePath(indexOf(model, "")), "");

    const QModelIndex empty = indexOf(model, "empty");
    QVERIFY(model.hasChildren(empty) && model.canFetchMore(empty));
    QCOMPARE(names(model, empty), QStringList());
    QVERIFY(!model.hasChildren(empty) && !model.canFetchMore(empty));
}

void FileTreeModelTest::showsFilesOnRequest()
{
    const Folder folder({{"a.TXT", "12345"}, {"b/c", ""}});
    const QDateTime date(QDate(2020, 2, 3), QTime(4, 5, 6));
    folder.setDate("a.TXT", date);
    FileTreeModel model(connectionTo(folder), "Here", false);
    const QAbstractItemModelTester tester(&model);
    QVERIFY(settles(model));

    QCOMPARE(model.headerData(2, Qt::Horizontal), "Date Modified");
    QCOMPARE(names(model, indexOf(model, "")), QStringList({"b", "a.TXT"}));
    const QModelIndex file = indexOf(model, "a.TXT");
    QVERIFY(!model.isDir(file) && !model.hasChildren(file));
    QCOMPARE(file.siblingAtColumn(1).data(), 5);
    QCOMPARE(file.siblingAtColumn(2).data(), date);
    QVERIFY(!file.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(wasProbed("txt") && !wasProbed("TXT"));
}

void FileTreeModelTest::failedLoginLeavesNoRows()
{
    const Folder folder;
    const FileTreeModel model(connectionTo(folder, "missing"), "Here", true);
    const QSignalSpy finished(&model, &FileTreeModel::loginFinished);
    QVERIFY(settles(model));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(model.loginResult(), IConnection::ConnectUnreachable);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.headerData(0, Qt::Horizontal), "Name");
}

void FileTreeModelTest::newFolderAppearsInOrder()
{
    const Folder folder({{"A/", ""}, {"c/old/", ""}});
    FileTreeModel model(connectionTo(folder), "Here", true);
    const QAbstractItemModelTester tester(&model);
    QVERIFY(settles(model));
    const QPersistentModelIndex empty = indexOf(model, "A");
    const QPersistentModelIndex unlisted = indexOf(model, "c");
    QCOMPARE(names(model, empty), QStringList());

    const QSignalSpy created(&model, &FileTreeModel::folderCreated);
    model.createFolder(indexOf(model, ""), "b");
    model.createFolder(empty, "new");
    model.createFolder(unlisted, "new");
    QVERIFY(settles(model));
    const QStringList paths{"b", "A/new", "c/new"};
    QCOMPARE(created.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(model.filePath(created.at(i).at(0).toModelIndex()), paths[i]);

    QCOMPARE(folder.tree(), Tree({{"A/new/", ""}, {"b/", ""}, {"c/new/", ""}, {"c/old/", ""}}));
    QCOMPARE(names(model, indexOf(model, "")), QStringList({"A", "b", "c"}));
    QCOMPARE(names(model, empty), {"new"});
    QCOMPARE(names(model, unlisted), QStringList({"new", "old"}));
    QCOMPARE(unlisted.row(), 2);
    QCOMPARE(model.filePath(indexOf(model, "b")), "b");
}

void FileTreeModelTest::refusedFolderChangesNothing()
{
    const Folder folder(Tree{{"a/", ""}});
    FileTreeModel model(connectionTo(folder), "Here", true);
    QVERIFY(settles(model));
    const QSignalSpy created(&model, &FileTreeModel::folderCreated);
    for (const char *name : {"a", "a/b", ".."})
        model.createFolder(indexOf(model, ""), name);
    QVERIFY(settles(model));
    QCOMPARE(created.size(), 3);
    for (const QVariantList &arguments : created)
        QVERIFY(!arguments.at(0).toModelIndex().isValid());
    QCOMPARE(names(model, indexOf(model, "")), {"a"});
    QCOMPARE(folder.tree(), Tree({{"a/", ""}}));
}

void FileTreeModelTest::uncheckingAnEntryKeepsTheRestOfItsFolder()
{
    const Folder folder({{"a/b/x", ""}, {"a/b/xy", ""}, {"a/c/z", ""}, {"ab", ""}});
    FileSelectModel model(connectionTo(folder), "Here", false);
    QVERIFY(settles(model));
    const auto set = [&model](const QString &path, Qt::CheckState state) {
        return model.setData(indexOf(model, path), state, Qt::CheckStateRole);
    };
    const auto states = [&model] {
        QString marks;
        for (const char *path : {"", "a", "a/b", "a/b/x", "a/b/xy", "a/c/z", "ab"})
            marks += "-~x"[indexOf(model, path).data(Qt::CheckStateRole).toInt()];
        return marks;
    };

    QVERIFY(set("a/b/x", Qt::Checked));
    QCOMPARE(states(), "~~~x---");
    QVERIFY(set("a", Qt::Checked));
    QCOMPARE(states(), "~xxxxx-");
    QVERIFY(set("", Qt::Checked));
    QVERIFY(set("a/b/x", Qt::Unchecked));
    QCOMPARE(states(), "~~~-xxx");
}

void FileTreeModelTest::iconsAreProbedOncePerRecentSuffix()
{
    const IconCache icons;
    for (int suffix = 0; suffix <= 100; ++suffix)
        QVERIFY(!icons.icon(QString::number(suffix)).isNull());
    QVERIFY(QDir(*Folders::temporary()).removeRecursively());

    icons.icon("1");
    icons.icon("0");
    QVERIFY(!wasProbed("1") && wasProbed("0"));
    QVERIFY(!icons.icon(QString(300, 'x')).isNull()); // Too long for a probe file.
}

int main(int argc, char **argv)
{
    return runTest<FileTreeModelTest>(argc, argv);
}

#include "FileTreeModelTest.moc"
