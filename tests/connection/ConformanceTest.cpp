#include "tests/connection/Transfers.h"
#include "tests/support/Folder.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/Permissions.h"
#include "tests/support/Site.h"
#include "tests/support/TestMain.h"

#include <QScopeGuard>
#include <QStorageInfo>

#include <sys/stat.h>

using Brackwin::FileInfo;

namespace {

constexpr auto everything = FileInfo::OtherEntry;

QString currentKind()
{
    QFETCH_GLOBAL(QString, kind);
    return kind;
}

/// A folder, as the kind of location whose turn it is.
struct Location : Folder
{
    explicit Location(const Tree &tree = {})
        : Folder(tree)
    {}

    std::unique_ptr<IConnection> connect(const QString &subfolder = {}) const
    {
        return connectTo(site->info(subfolder));
    }

    const std::unique_ptr<Site> site = Site::make(currentKind(), path());
};

} // namespace

/// What every kind of location promises.
class ConformanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data() { addKindRows(Site::kinds()); }
    void initTestCase() { REQUIRE_ISOLATION(); }
    void init() { Sandbox::reset(); }

    void listingIsOrderedAndFiltered();
    void longListingIsComplete();
    void filesOfEverySizeTravelBothWays();
    void awkwardNamesWork();
    void lineEndInANameHarmsNoOtherFile();
    void datesAreExactAndAgree();
    void changesByOthersAreSeen();
    void answersAboutSeveralAreEachAsAboutOne();
    void renameNeverReplaces();
    void newFileIsTheCallersAloneFromTheStart();
    void foldersAreMadeAndRemoved();
    void noPathLeadsOutside();
    void nothingPassesThroughLinksOrSpecialFiles();
    void forbiddenIsNeitherEmptyNorAbsent();
    void missingRootIsNeitherEmptyNorAbsent();
    void fullDiskFailsTheWrite();
    void abandonedTransferLeavesTheConnectionUsable();
    void nothingWorksWhileDisconnected();
};

void ConformanceTest::listingIsOrderedAndFiltered()
{
    const Location location({{"b", "22"}, {"Z", "1"}, {"é", ""}, {"y/in", "333"}, {"c/", ""}});
    const auto connection = location.connect();

    QCOMPARE(connection->listDir("", everything), QStringList({"c", "y", "Z", "b", "é"}));
    QCOMPARE(connection->listDir("/", FileInfo::DirEntry), QStringList({"c", "y"}));
    QCOMPARE(connection->listDir("", FileInfo::FileEntry), QStringList({"Z", "b", "é"}));
    QCOMPARE(connection->listDir("c", everything), QStringList());
    QVERIFY(!connection->infoDir("missing", everything));
    QVERIFY(!connection->infoDir("b", everything));

    const FileInfo entry = connection->infoDir("/y", everything).value().at(0);
    QCOMPARE(entry.filePath(), "/y/in");
    QCOMPARE(entry.size(), 3);
    QVERIFY(connection->fileInfo("").value().isDir());
    for (const char *path : {"missing", "missing/below", "b/below"})
        QVERIFY2(!connection->fileInfo(path).value().exists(), path);
}

void ConformanceTest::longListingIsComplete()
{
    Tree tree;
    for (int i = 0; i < 1500; ++i)
        tree.insert(QString::number(i).leftJustified(100, '_'), {});
    const Location location(tree);

    QCOMPARE(location.connect()->listDir("", everything), tree.keys());
}

void ConformanceTest::filesOfEverySizeTravelBothWays()
{
    const Location location(Tree{{"in/", ""}});
    const auto connection = location.connect();

    // Descending, so that each write has to truncate the one before.
    for (const qsizetype size : {9'000'001, 262144, 32769, 32768, 1, 0}) {
        const QByteArray contents = randomBytes(size);
        for (const char *path : {"file", "in/file"}) {
            QVERIFY(connection->infoDir("", everything));
            QVERIFY(upload(*connection, path, contents));
            QVERIFY(location.read(path) == contents);
            QCOMPARE(connection->fileInfo(path).value().size(), size);
            QVERIFY(download(*connection, path) == contents);
        }
    }
    QVERIFY(connection->flush());
    for (const char *path : {"in", "missing/file"})
        QVERIFY2(!connection->openWrite(path)->isValid(), path);
    for (const char *path : {"in", "missing"})
        QVERIFY2(!connection->openRead(path)->isValid(), path);
}

void ConformanceTest::awkwardNamesWork()
{
    const QStringList names = {
        "two  blanks",
        " leading",
        "trailing ",
        ".hidden",
        "-l",
        "100%",
        "%41%2F",
        "#1",
        "a;type=a",
        "a -> b",
        "日本語 ünï 😀",
        "back\\slash",
        "*",
        "wh?t[1]{a}",
        "~",
        "\"quoted\"",
        "\uFEFFmark",
        "x; y=z",
        "total 5",
        "20200203040506 x",
        "1 Jan 01 2020 x",
    };
    const Location location(Tree{{"r t#%;/", ""}});
    const auto connection = location.connect("r t#%;");

    for (const QString &name : names) {
        const QString path = name + '/' + name;
        const QByteArray contents = name.toUtf8();
        QVERIFY2(connection->makeDir(name), contents);
        QVERIFY2(upload(*connection, "new", contents), contents);
        QVERIFY2(connection->renameFile("new", path), contents);
        QCOMPARE(location.read("r t#%;/" + path), contents);
        QCOMPARE(connection->listDir(name, everything), QStringList{name});
        QCOMPARE(connection->fileInfo(path).value().size(), contents.size());
        QVERIFY2(upload(*connection, path, "again"), contents);
        QCOMPARE(download(*connection, path), "again");
        QCOMPARE(connection->listDir("", everything), QStringList{name});
        QVERIFY2(connection->removePath(name), contents);
    }
    QCOMPARE(location.tree(), Tree({{"r t#%;/", ""}}));
}

void ConformanceTest::lineEndInANameHarmsNoOtherFile()
{
    const Tree tree{{"a", "one"}, {"a\nb", "two"}, {"a\rb", "three"}, {"victim", "four"}};
    const Location location(tree);
    const auto connection = location.connect();

    QCOMPARE(connection->listDir("", everything), tree.keys());
    for (const char *name : {"a\nb", "a\rb"}) {
        const auto info = connection->fileInfo(name);
        QVERIFY(!info || info->size() == tree[name].size());
        QCOMPARE(download(*connection, name).value_or(tree[name]), tree[name]);
    }
    const QString attack = "a\r\nDELE " + location.path("victim");
    QVERIFY(!connection->makeDir(attack));
    QVERIFY(!connection->removeFile(attack));
    QVERIFY(!connection->renameFile("a", attack));
    QVERIFY(!upload(*connection, attack, "five"));
    QCOMPARE(location.tree(), tree);
    QCOMPARE(download(*connection, "a"), "one");
}

void ConformanceTest::datesAreExactAndAgree()
{
    // A listing for people shows the time of a recent file, and the year of the others.
    const QDateTime now =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const QList<QDateTime> dates = {now.addDays(-1), now.addYears(-1), now.addYears(1),
                                    QDateTime({2021, 3, 14}, {2, 30, 7}, Qt::UTC)};
    const Location location(Tree{{"folder/", ""}});
    for (qsizetype i = 0; i < dates.size(); ++i) {
        location.write(QString::number(i));
        location.setDate(QString::number(i), dates[i]);
    }
    const auto restoreZone = qScopeGuard([] { qunsetenv("TZ"); });

    for (const char *zone : {"EST5EDT,M3.2.0,M11.1.0", "NPT-5:45"}) {
        qputenv("TZ", zone);
        const auto connection = location.connect();
        const auto entries = connection->infoDir("", everything).value();
        QCOMPARE(entries.size(), dates.size() + 1);
        for (const FileInfo &entry : entries) {
            QCOMPARE(connection->fileInfo(entry.filePath()).value().date(), entry.date());
            if (entry.isFile())
                QCOMPARE(entry.date(), dates[entry.fileName().toInt()]);
        }
    }
}

void ConformanceTest::changesByOthersAreSeen()
{
    const Location location({{"edited", "1"}, {"deleted", "2"}, {"changeling", "3"}});
    const auto connection = location.connect();
    const auto look = [&](const QString &path) { return connection->fileInfo(path).value(); };
    QVERIFY(look("edited").isFile());

    location.write("edited", "longer");
    QCOMPARE(look("edited").size(), 6);
    location.remove("deleted");
    QVERIFY(!look("deleted").exists());
    location.write("file");
    QVERIFY(look("file").isFile());
    location.write("folder/");
    QVERIFY(look("folder").isDir());
    location.remove("changeling");
    location.write("changeling/inner");
    QVERIFY(look("changeling/inner").isFile());
    location.write("late", "4");
    QCOMPARE(download(*connection, "late"), "4");
}

void ConformanceTest::answersAboutSeveralAreEachAsAboutOne()
{
    const Location location({{"file", "1"}, {"folder/inner", "22"}});
    const auto connection = location.connect();
    const QStringList paths = {"file",          "folder", "missing", "file/below",
                               "missing/below", "../up",  "",        "/folder/inner"};
    const auto describe = [](const std::optional<FileInfo> &info) {
        return info ? QString("%1 %2 %3 %4")
                          .arg(info->filePath())
                          .arg(info->exists())
                          .arg(info->isDir())
                          .arg(info->size())
                    : QString("unknown");
    };
    QStringList one;
    for (const QString &path : paths)
        one.append(describe(connection->fileInfo(path)));
    QStringList all;
    for (const auto &info : connection->fileInfos(paths))
        all.append(describe(info));
    QCOMPARE(all, one);
    QCOMPARE(all[5], "unknown");
    QCOMPARE(all[7], "/folder/inner 1 0 2");

    location.write("missing", "333");
    location.remove("file");
    const auto changed = connection->fileInfos({"missing", "file"});
    QCOMPARE(changed[0].value().size(), 3);
    QVERIFY(!changed[1].value().exists());
}

void ConformanceTest::renameNeverReplaces()
{
    const Location location({{"a", "one"}, {"b", "two"}, {"folder/", ""}});
    const auto connection = location.connect();
    const QDateTime date = connection->fileInfo("a").value().date();

    location.write("late", "three");
    for (const char *to : {"late", "b", "folder", "missing/a"})
        QVERIFY2(!connection->renameFile("a", to), to);
    QVERIFY(!connection->renameFile("missing", "c"));
    QVERIFY(connection->renameFile("a", "folder/c"));
    QVERIFY(!connection->fileInfo("a").value().exists());
    QCOMPARE(connection->fileInfo("folder/c").value().date(), date);
    QCOMPARE(location.tree(), Tree({{"b", "two"}, {"folder/c", "one"}, {"late", "three"}}));

    // Several at once keep to the same rules, each for itself and in their order.
    location.write("d", "four");
    location.write("e", "five");
    const QList<IConnection::Rename> renames = {
        {"d", "folder/d"}, {"e", "b"}, {"missing", "f"}, {"folder/d", "g"}, {"e", "folder"}};
    QCOMPARE(connection->renameFiles(renames), QList<bool>({true, false, false, true, false}));
    QCOMPARE(
        location.tree(),
        Tree({{"b", "two"}, {"e", "five"}, {"folder/c", "one"}, {"g", "four"}, {"late", "three"}}));
}

void ConformanceTest::newFileIsTheCallersAloneFromTheStart()
{
    const Location location({{"taken", "theirs"}, {"in/taken", "theirs"}});
    const auto connection = location.connect();
    // The other protocols carry no permissions.
    const bool keepsPermissions =
        QStringList{"local", "drive", "sshd", "sshd-unordered"}.contains(currentKind());
    const auto permissionsOf = [&](const QString &path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(location.path(path)), &status) == 0 ? status.st_mode & 0777
                                                                            : 0;
    };

    // Anyone may read the origin, but only its owner may write it.
    const IConnection::WriteOptions exclusive{.exclusive = true, .permissions = 0444};
    for (const QString folder : {"", "in/"}) {
        QVERIFY(!connection->openWrite(folder + "taken", exclusive)->isValid());
        QCOMPARE(location.read(folder + "taken"), "theirs");

        const QString path = folder + "new";
        const auto stream = connection->openWrite(path, {.exclusive = true, .permissions = 0400});
        QVERIFY2(stream->isValid(), qPrintable(path));
        if (keepsPermissions)
            QCOMPARE(permissionsOf(path), 0600);
        QVERIFY(writeAll(*stream, "mine"));
        QCOMPARE(location.read(path), "mine");
        const uint expected = keepsPermissions ? 0600 : 0;
        QCOMPARE(connection->fileInfo(path).value().permissions().value_or(0), expected);
    }
    QVERIFY(!connection->openWrite("new", exclusive)->isValid());
}

void ConformanceTest::foldersAreMadeAndRemoved()
{
    const Location location({{"file", "one"}, {"full/.dot", "two"}, {"full/sub/x", "three"}});
    const auto connection = location.connect();

    QVERIFY(connection->makeDir("/new"));
    for (const char *path : {"new", "file", "missing/below"})
        QVERIFY2(!connection->makeDir(path), path);
    QVERIFY(connection->makePath("new/a/b"));
    QVERIFY(connection->makePath("new/a"));
    QVERIFY(!connection->makePath("file/a"));
    QCOMPARE(connection->existsDir("new/a/b"), true);
    QCOMPARE(connection->existsDir("file"), false);

    QVERIFY(!connection->removeDir("full"));
    // A refusal carries what the system or the server said of it.
    QVERIFY2(!connection->failureReason().isEmpty(), "No reason for a folder that was not removed");
    for (const char *path : {"file", "missing"})
        QVERIFY2(!connection->removeDir(path), path);
    for (const char *path : {"new/a/b", "missing"})
        QVERIFY2(!connection->removeFile(path), path);
    QVERIFY(connection->removeDir("new/a/b"));
    QVERIFY(connection->removePath("full"));
    connection->hideFile("file");
    QCOMPARE(location.tree(), Tree({{"file", "one"}, {"new/a/", ""}}));
}

void ConformanceTest::noPathLeadsOutside()
{
    const Tree tree{{"secret", "kept"}, {"root/a", "one"}};
    const Location location(tree);
    const auto connection = location.connect("root");

    QVERIFY(!connection->infoDir("..", everything));
    QVERIFY(!connection->fileInfo("../secret"));
    QVERIFY(!download(*connection, "../secret"));
    QVERIFY(!upload(*connection, "../secret", "lost"));
    QVERIFY(!connection->renameFile("a", "../a"));
    QVERIFY(!connection->removePath(""));
    QCOMPARE(location.tree(), tree);
}

void ConformanceTest::nothingPassesThroughLinksOrSpecialFiles()
{
    const Tree outside{{"secret", "kept"}, {"empty/", ""}};
    const Location location(Tree{{"root/plain", "one"}});
    for (const auto &[path, contents] : outside.asKeyValueRange())
        location.write("outside/" + path, contents);
    const std::pair<const char *, const char *> links[] = {
        {"way in", "root"},
        {"root/out", "outside"},
        {"root/link", "outside/secret"},
        {"root/plain -> x", "outside/secret"},
        {"root/dangling", "outside/new"},
    };
    for (const auto &[link, target] : links)
        QVERIFY(QFile::link(location.path(target), location.path(link)));
    QCOMPARE(::mkfifo(qPrintable(location.path("root/pipe")), 0600), 0);
    const auto connection = location.connect("way in");

    QCOMPARE(connection->listDir("", everything), QStringList{"plain"});
    QVERIFY(!connection->infoDir("out", everything));
    QVERIFY(!connection->infoDir("out/empty", everything));
    for (const char *path : {"link", "plain -> x", "dangling", "pipe", "out/secret", "out/new"}) {
        QVERIFY2(!connection->fileInfo(path).value().exists(), path);
        QVERIFY2(!connection->openRead(path)->isValid(), path);
        QVERIFY2(!connection->openWrite(path)->isValid(), path);
        QVERIFY2(!connection->renameFile(path, "moved"), path);
        QVERIFY2(!connection->renameFile("plain", path), path);
        QVERIFY2(!connection->removeFile(path), path);
    }
    QVERIFY(!connection->makePath("out/new"));
    QVERIFY(!connection->removeDir("out/empty"));
    QVERIFY(!connection->removePath("out"));
    QCOMPARE(location.tree("outside"), outside);
}

void ConformanceTest::forbiddenIsNeitherEmptyNorAbsent()
{
    const Location location(
        {{"closed/a", "1"}, {"no entry/a", "2"}, {"no list/a", "3"}, {"a", "4"}});
    const std::pair<const char *, mode_t> modes[] = {
        {"closed", 0}, {"no entry", 0444}, {"no list", 0111}, {"a", 0}};
    for (const auto &[path, mode] : modes)
        QCOMPARE(::chmod(qPrintable(location.path(path)), mode), 0);
    const auto connection = location.connect();
    const auto restorePrivileges = obeyPermissions();

    for (const QString folder : {"closed", "no entry", "no list"}) {
        QCOMPARE(connection->existsDir(folder), true);
        QVERIFY2(!connection->infoDir(folder, everything), qPrintable(folder));
        const auto info = connection->fileInfo(folder + "/a");
        QVERIFY2(!info || info->exists(), qPrintable(folder));
        QVERIFY(!upload(*connection, folder + "/b", "5"));
    }
    QVERIFY(!download(*connection, "a"));
    QVERIFY(!upload(*connection, "a", "6"));
    QVERIFY(connection->isConnected());
}

void ConformanceTest::missingRootIsNeitherEmptyNorAbsent()
{
    const Location location({{"root/a", "one"}, {"file", ""}});
    const auto connection = location.connect("root");
    QVERIFY(connection->fileInfo("a").value().exists());
    location.remove("root");

    QVERIFY(!connection->fileInfo("never there"));
    QVERIFY(!connection->fileInfo("a"));
    QVERIFY(!connection->infoDir("", everything));
    QVERIFY(!connection->makePath("b"));
    QVERIFY(!connection->reconnect());
    QCOMPARE(connection->connect(), IConnection::ConnectUnreachable);
    QVERIFY(!location.exists("root"));
    QCOMPARE(location.site->info("file").getConnection()->connect(),
             IConnection::ConnectUnreachable);
}

void ConformanceTest::fullDiskFailsTheWrite()
{
    const Folder folder;
    const MemoryDisk disk(folder.path(), 64 * 1024);
    const auto site = Site::make(currentKind(), folder.path());
    const auto connection = connectTo(site->info());

    // A drive has a disk of its own, with more room.
    const qsizetype room = QStorageInfo(folder.path()).bytesFree();
    // The first is all sent before the failure can be known; the second is not.
    for (const qsizetype excess : {60'000, 20'000'000}) {
        QVERIFY(!upload(*connection, "big", QByteArray(room + excess, 'x')));
        QVERIFY(connection->reconnect());
        QVERIFY(connection->removeFile("big"));
    }
    QVERIFY(upload(*connection, "small", "fits"));
}

void ConformanceTest::abandonedTransferLeavesTheConnectionUsable()
{
    const QByteArray big = randomBytes(20'000'000);
    const Location location({{"big", big}, {"small", "one"}});
    const auto connection = location.connect();

    char buffer[blockSize];
    auto stream = connection->openRead("big");
    for (int i = 0; i < 20; ++i)
        QVERIFY(stream->read(buffer, blockSize) >= 0);
    stream.reset();
    QCOMPARE(download(*connection, "small"), "one");

    stream = connection->openWrite("part");
    QCOMPARE(stream->write(big.constData(), 1'000'000), 1'000'000);
    stream.reset();
    QVERIFY(upload(*connection, "part", "two"));
    QCOMPARE(location.read("part"), "two");
}

void ConformanceTest::nothingWorksWhileDisconnected()
{
    const Location location(Tree{{"a", "one"}});
    const auto connection = location.site->info().getConnection();

    for (int round = 0; round < 2; ++round) {
        connection->disconnect();
        QVERIFY(!connection->isConnected());
        QVERIFY(!connection->fileInfo("a"));
        QVERIFY(!connection->infoDir("", everything));
        QVERIFY(!upload(*connection, "b", "two"));
        QVERIFY(connection->reconnect());
        QCOMPARE(download(*connection, "a"), "one");
    }
}

int main(int argc, char **argv)
{
    return runTest<ConformanceTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ConformanceTest.moc"
