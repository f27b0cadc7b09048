#include "lanvoy/Server.h"
#include "lanvoy/Client.h"
#include "lanvoy/ServerThread.h"
#include "tests/lanvoy/Wire.h"
#include "tests/support/FileServer.h"
#include "tests/support/Folder.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <latch>
#include <thread>

#define EXCHANGE(wire, sent, expected)                                                             \
    do {                                                                                           \
        const QByteArray reply = (expected);                                                       \
        QVERIFY((wire).send(sent));                                                                \
        QCOMPARE((wire).receive(reply.size()).toHex(), reply.toHex());                             \
    } while (false)

namespace {

const QByteArray yes = hex("01");
const QByteArray no = hex("00");
const QByteArray endOfTransfer = hex("ffffffff");
const QByteArray latinPassword = "s\xE9same";
constexpr qint64 someTime = 0x5f5e1000;

/// The challenge, which is plain ASCII.
QByteArray askForChallenge(const Wire &wire)
{
    if (!wire.send(hex("02")) || wire.receive(6) != hex("0050 0000004c"))
        return {};
    return wire.receive(76).replace('\0', "");
}

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md4).toHex();
}

bool login(const Wire &wire, const QByteArray &password = latinPassword)
{
    return wire.send(block(2, text(digest(askForChallenge(wire) + password))))
           && wire.receive(1) == yes;
}

Wire sessionIn(const Folder &folder, Wire wire = Wire::connect())
{
    if (!login(wire) || !wire.send(request(9, folder.path())) || wire.receive(1) != yes)
        qFatal("Cannot log in.");
    return wire;
}

Wire connectTo(Server &server)
{
    Wire wire = Wire::connect();
    server.waitForNewConnection(-1);
    return wire;
}

QByteArray listing(int count, const QByteArray &items)
{
    return yes + block(4, number(count, 2) + items);
}

void setTime(const QString &path, qint64 seconds)
{
    const timespec times[] = {{seconds, 0}, {seconds, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, qPrintable(path), times, AT_SYMLINK_NOFOLLOW), 0);
}

qint64 peakMegabytes(const FileServer &server)
{
    QFile status(QString("/proc/%1/status").arg(server.processId()));
    const auto match = QRegularExpression(R"(VmHWM:\s*(\d+) kB)")
                           .match(status.open(QFile::ReadOnly) ? status.readAll() : QByteArray());
    if (!match.hasMatch())
        qFatal("The server has gone.");
    return match.captured(1).toLongLong() / 1024;
}

} // namespace

/// The server against bytes written out by hand.
class ServerTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_ISOLATION(); }

    void loginNeedsTheExactDigest();
    void closesOnWhatItMustNotServe();
    void describesEntries();
    void changesEntries();
    void movesAcrossDisksSideBySide();
    void resolvesPaths();
    void linksAndSpecialFilesAreOutOfReach();
    void incompleteAnswersAreFailures();
    void downloads();
    void uploads();
    void droppedUploadLeavesNoFile();
    void staleUploadSparesItsSuccessor();
    void fullDiskIsNeverSuccess();
    void waitsForSlowButNotForStalledRequests();
    void outlastsHostileClients();
    void outlastsMoreConnectionsThanItHasDescriptors();
    void openConnectionsKeepTheirPassword();
    void emptyPasswordLetsNobodyIn();
    void destructionEndsTransfers();
};

void ServerTest::loginNeedsTheExactDigest()
{
    const FileServer server;
    const Wire wire = Wire::connect();

    const QByteArray first = askForChallenge(wire);
    QVERIFY(QRegularExpression(R"(^\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\}$)")
                .match(first)
                .hasMatch());
    EXCHANGE(wire, block(2, text(digest(first + latinPassword).toUpper())), no);
    QVERIFY(askForChallenge(wire) != first);
    EXCHANGE(wire, block(2, text(digest(first + latinPassword))), no);
    QVERIFY(login(wire));
    EXCHANGE(wire, hex("08"), hex("01 0004 00000000"));

    QVERIFY(!login(wire, "wrong"));
    QVERIFY(wire.send(hex("08")) && wire.ends());
}

void ServerTest::closesOnWhatItMustNotServe()
{
    const FileServer server;
    const Folder folder(Tree{{"a", "one"}});
    for (int code = 3; code <= 18; ++code) {
        const Wire wire = Wire::connect();
        QVERIFY2(wire.send(request(code, folder.path("a")) + hex("03")) && wire.ends(),
                 QByteArray::number(code));
    }
    for (const char *bytes :
         {"01", "00", "13", "ff", "0a 0006 00000004 0061", "0a 0005 00000001 61",
          "0a 0007 00000002 0061 00", "0b 0006 00000002 0061", "0a 0000"}) {
        const Wire wire = sessionIn(folder);
        QVERIFY2(wire.send(hex(bytes)) && wire.ends(), bytes);
    }
    QCOMPARE(folder.tree(), Tree({{"a", "one"}}));
}

void ServerTest::describesEntries()
{
    const FileServer server;
    const Folder folder({{"z/", ""}, {"a", "one"}, {"B", ""}, {".é", "xx"}});
    for (const char *name : {"z", "a", ".é"})
        setTime(folder.path(name), someTime);
    setTime(folder.path("B"), -5);
    const qint64 folderSize = QFileInfo(folder.path("z")).size();
    const Wire wire = sessionIn(folder);

    EXCHANGE(wire, hex("03 0004 ffffffff 03"),
             hex("01 0000001c 0004 00000002 007a 00000004 002e00e9 00000002 0042 00000002 0061"));
    EXCHANGE(wire, request(3, "") + hex("01"), listing(3, text(".é") + text("B") + text("a")));
    EXCHANGE(wire, request(3, "") + hex("02"), listing(1, text("z")));
    EXCHANGE(wire, request(3, "") + hex("07"), hex("01 00000002 0000"));
    EXCHANGE(wire, request(4, ".") + hex("03"),
             listing(4, record("z", 2, folderSize, someTime) + record(".é", 1, 2, someTime, true)
                            + record("B", 1, 0, -1) + record("a", 1, 3, someTime)));
    EXCHANGE(wire, request(3, "missing") + hex("03"), no);
    EXCHANGE(wire, request(4, "a") + hex("03"), no);

    EXCHANGE(wire, hex("07 0006 00000002 0061"),
             hex("01 0014 00000002 0061 01 0000000000000003 5f5e1000 00"));
    EXCHANGE(wire, request(7, "missing"), no);
    EXCHANGE(wire, request(7, "a/below"), no);
    EXCHANGE(wire, request(5, "a"), yes);
    EXCHANGE(wire, request(5, "z"), no);
    EXCHANGE(wire, request(6, "z"), yes);
    EXCHANGE(wire, request(6, "a"), no);
    EXCHANGE(wire, request(6, QString(32765, 'x')), no);
}

void ServerTest::changesEntries()
{
    const FileServer server;
    const Folder folder({{"a", "one"}, {"b", "two"}, {"c", "three"}, {"full/f", "four"}});
    const Wire wire = sessionIn(folder);

    EXCHANGE(wire, request(10, "c"), yes);
    EXCHANGE(wire, request(10, "c"), no);
    EXCHANGE(wire, request(10, QString("a") + QChar::Null + "x"), no);
    EXCHANGE(wire, request(11, "a", "b"), no);
    EXCHANGE(wire, request(11, "a", "full/a"), yes);
    EXCHANGE(wire, request(12, "p/q"), no);
    EXCHANGE(wire, request(12, ":new"), yes);
    EXCHANGE(wire, request(12, ":new"), no);
    EXCHANGE(wire, request(13, "p/q/r"), yes);
    EXCHANGE(wire, request(13, "p/q"), yes);
    EXCHANGE(wire, request(13, "b/q"), no);
    EXCHANGE(wire, request(14, "full"), no);
    EXCHANGE(wire, request(14, "p/q/r"), yes);
    EXCHANGE(wire, request(15, "full", ":new"), no);
    EXCHANGE(wire, request(15, "full", "moved"), yes);
    EXCHANGE(wire, request(18, "b"), no);
    QCOMPARE(
        folder.tree(),
        Tree({{"b", "two"}, {"moved/a", "one"}, {"moved/f", "four"}, {":new/", ""}, {"p/q/", ""}}));
}

void ServerTest::movesAcrossDisksSideBySide()
{
    constexpr qsizetype size = 100 << 20;
    const FileServer server;
    const Folder folder(Tree{{"from/", ""}, {"to/", ""}});
    const MemoryDisk from(folder.path("from"), 2 * size + (1 << 20));
    const MemoryDisk to(folder.path("to"), 3 * size);
    const QStringList names{"a", "b"};
    for (const QString &name : names)
        folder.write("from/" + name, QByteArray(size, name[0].toLatin1()));
    const QString usersOwn = "to/Pellimor_Moving.tmp";
    folder.write(usersOwn, "mine");

    std::latch ready(names.size());
    std::array<bool, 2> moved{};
    {
        std::vector<std::jthread> movers;
        for (qsizetype i = 0; i < names.size(); ++i)
            movers.emplace_back([&, i] {
                Client client;
                const bool connected = client.connectToHost(QHostAddress(QHostAddress::LocalHost))
                                       && client.login(FileServer::password);
                ready.arrive_and_wait();
                moved[i] = connected
                           && client.renameFile(folder.path("from/" + names[i]),
                                                folder.path("to/" + names[i]));
            });
    }
    QVERIFY(moved[0] && moved[1]);
    QVERIFY(QDir(folder.path("from")).isEmpty());
    QCOMPARE(QDir(folder.path("to")).entryList(QDir::Files, QDir::Name),
             QStringList({"Pellimor_Moving.tmp", "a", "b"}));
    QCOMPARE(folder.read(usersOwn), "mine");
    for (const QString &name : names)
        QVERIFY2(folder.read("to/" + name) == QByteArray(size, name[0].toLatin1()),
                 qPrintable(name));
}

void ServerTest::resolvesPaths()
{
    const FileServer server;
    const Folder folder(Tree{{"y", ""}});
    const Folder other(Tree{{"z", ""}});
    const Wire wire = sessionIn(folder);
    const Wire second = sessionIn(other);

    EXCHANGE(wire, request(5, "x/..//y"), yes);
    EXCHANGE(wire, request(5, other.path("z")), yes);
    EXCHANGE(second, request(5, "y"), no);
    EXCHANGE(wire, request(9, folder.path("missing")), no);
    EXCHANGE(wire, hex("08"), yes + block(2, text(folder.path())));

    EXCHANGE(wire, hex("09 0004 ffffffff"), yes);
    EXCHANGE(wire, hex("08"), hex("01 0004 00000000"));
    EXCHANGE(wire, request(3, "") + hex("01"), hex("01 00000002 0000"));
    for (const char *filter : {"02", "03", "07"})
        EXCHANGE(wire, request(3, "") + hex(filter), hex("01 00000008 0001 00000002 002f"));
    for (const int code : {5, 6, 7, 10, 12, 13, 14, 16, 17, 18})
        EXCHANGE(wire, request(code, ""), no);
    EXCHANGE(wire, request(11, folder.path("y"), ""), no);
    EXCHANGE(wire, request(6, "/"), yes);
    EXCHANGE(wire, request(5, QDir().relativeFilePath(folder.path("y"))), yes);
    EXCHANGE(wire, request(13, folder.path("p//q/")), yes);
    EXCHANGE(wire, request(14, folder.path("p/q/")), yes);
}

void ServerTest::linksAndSpecialFilesAreOutOfReach()
{
    const FileServer server;
    const Folder outside(Tree{{"secret", "kept"}});
    const Folder folder;
    QVERIFY(QFile::link(outside.path(), folder.path("out")));
    QVERIFY(QFile::link(outside.path("secret"), folder.path("link")));
    QCOMPARE(::mkfifo(qPrintable(folder.path("pipe")), 0600), 0);
    setTime(folder.path("pipe"), someTime);
    const Wire wire = sessionIn(folder);

    EXCHANGE(wire, request(4, "") + hex("03"), listing(0, ""));
    EXCHANGE(wire, request(3, "out") + hex("03"), no);
    EXCHANGE(wire, request(7, "pipe"), yes + block(2, record("pipe", 3, 0, someTime)));
    EXCHANGE(wire, request(13, "out/new"), no);
    for (const char *path : {"link", "pipe", "out/secret", "/dev/zero"}) {
        for (const int code : {5, 16, 17})
            EXCHANGE(wire, request(code, path), no);
    }
    EXCHANGE(wire, request(10, "out/secret"), no);
    QCOMPARE(outside.tree(), Tree({{"secret", "kept"}}));

    EXCHANGE(wire, request(9, folder.path("out")), yes);
    EXCHANGE(wire, request(3, "") + hex("03"), listing(1, text("secret")));
    EXCHANGE(wire, request(5, "secret"), yes);
}

void ServerTest::incompleteAnswersAreFailures()
{
    const FileServer server;
    const Folder folder({{"locked/a", ""}, {"blind/a", ""}, {"many/", ""}});
    const QByteArray many = QFile::encodeName(folder.path("many"));
    const MemoryDisk disk(folder.path("many"), 64 * 1024);
    for (int i = 0; i < 65536; ++i)
        QCOMPARE(::mknod(many + '/' + QByteArray::number(100000 + i), S_IFREG, 0), 0);
    QVERIFY(QFile::setPermissions(folder.path("locked"), {}));
    QVERIFY(QFile::setPermissions(folder.path("blind"), QFile::ReadOwner));
    const Wire wire = sessionIn(folder);

    for (const char *path : {"locked", "blind", "many"}) {
        EXCHANGE(wire, request(3, path) + hex("03"), no);
        EXCHANGE(wire, request(4, path) + hex("03"), no);
    }
    EXCHANGE(wire, request(7, "locked/a"), yes + block(2, record("a", 3, -1, -1)));
    folder.remove("many/100000");
    EXCHANGE(wire, request(3, "many") + hex("03"), hex("01 000ffff2 ffff") + text("100001"));
}

void ServerTest::downloads()
{
    const FileServer server;
    const QByteArray big = QByteArray("0123456789").repeated(4000);
    const Folder folder({{"a", "hello"}, {"empty", ""}, {"big", big}});
    const Wire wire = sessionIn(folder);

    EXCHANGE(wire, request(16, "missing"), no);
    EXCHANGE(wire, request(16, "."), no);
    EXCHANGE(wire, request(16, "a"), yes);
    EXCHANGE(wire, hex("00000002"), hex("00000002") + "he");
    EXCHANGE(wire, hex("00000000"), hex("00000000"));
    EXCHANGE(wire, hex("00000100"), hex("00000003") + "llo");
    EXCHANGE(wire, hex("00000100"), hex("00000000"));
    EXCHANGE(wire, endOfTransfer, yes);

    EXCHANGE(wire, request(16, "empty"), yes);
    EXCHANGE(wire, hex("00000100"), hex("00000000"));
    EXCHANGE(wire, endOfTransfer, yes);

    EXCHANGE(wire, request(16, "big"), yes);
    EXCHANGE(wire, hex("7fffffff"), hex("00008000") + big.left(32768));
    EXCHANGE(wire, endOfTransfer, yes);

    // A file that opens, and fails when it is read, must not seem to have ended.
    EXCHANGE(wire, request(16, "/sys/class/net/lo/speed"), yes);
    QVERIFY(wire.send(hex("00000100")) && wire.ends());
}

void ServerTest::uploads()
{
    const FileServer server;
    const QByteArray big = QByteArray("0123456789").repeated(10000);
    const Folder folder(Tree{{"a", "old contents"}});
    const Wire wire = sessionIn(folder);

    EXCHANGE(wire, request(17, "missing/a"), no);
    EXCHANGE(wire, request(17, "a"), yes);
    QCOMPARE(folder.read("a"), "");
    EXCHANGE(wire, hex("00000002 6869 00000000") + block(4, big) + endOfTransfer, yes);
    EXCHANGE(wire, request(17, "empty"), yes);
    EXCHANGE(wire, endOfTransfer, yes);
    QCOMPARE(folder.tree(), Tree({{"a", "hi" + big}, {"empty", ""}}));
}

void ServerTest::droppedUploadLeavesNoFile()
{
    const FileServer server;
    const Folder folder;
    for (const char *sent : {"", "00000002 6869", "00000002 6869 0000", "00000005 6869"}) {
        const Wire wire = sessionIn(folder);
        EXCHANGE(wire, request(17, "a"), yes);
        QVERIFY(folder.exists("a"));
        QVERIFY(wire.send(hex(sent)) && wire.finish());
        QTRY_VERIFY2(!folder.exists("a"), sent);
    }
}

void ServerTest::staleUploadSparesItsSuccessor()
{
    const Folder folder;
    auto server = std::make_unique<Server>(FileServer::password);
    QVERIFY(server->listen());
    const Wire stale = sessionIn(folder, connectTo(*server));
    const Wire fresh = sessionIn(folder, connectTo(*server));
    EXCHANGE(stale, request(17, "a") + block(4, "old"), yes);
    EXCHANGE(fresh, request(17, "a") + block(4, "whole") + endOfTransfer, yes + yes);

    QVERIFY(stale.finish());
    server.reset();
    QCOMPARE(folder.tree(), Tree({{"a", "whole"}}));
}

void ServerTest::fullDiskIsNeverSuccess()
{
    const FileServer server;
    const Folder folder;
    const MemoryDisk disk(folder.path(), 64 * 1024);
    folder.write("filler", QByteArray(64 * 1024, 'x'));
    const Wire wire = sessionIn(folder);

    EXCHANGE(wire, request(17, "small"), yes);
    EXCHANGE(wire, block(4, "hello") + endOfTransfer, no);
    EXCHANGE(wire, request(17, "big"), yes);
    QVERIFY(wire.send(block(4, QByteArray(40000, 'x')) + endOfTransfer) && wire.ends());
    QVERIFY(folder.exists("big"));
}

void ServerTest::waitsForSlowButNotForStalledRequests()
{
    const FileServer server;
    const Folder folder(Tree{{"a", "one"}});
    const Wire idle = sessionIn(folder);
    const Wire uploading = sessionIn(folder);
    const Wire downloading = sessionIn(folder);
    EXCHANGE(uploading, request(17, "b"), yes);
    EXCHANGE(downloading, request(16, "a"), yes);

    const Wire stalledRequest = sessionIn(folder);
    const Wire stalledChunk = sessionIn(folder);
    QVERIFY(stalledRequest.send(request(10, "a").chopped(1)));
    EXCHANGE(stalledChunk, request(17, "c") + hex("00000005 6869"), yes);

    // The pauses keep the bytes apart, and add up to more than a single one may last.
    for (const char byte : request(3, "./././././././././.") + hex("03")) {
        QTest::qSleep(130);
        QVERIFY(idle.send(QByteArray(1, byte)));
    }
    EXCHANGE(idle, "", listing(2, text("a") + text("b")));
    QVERIFY(stalledRequest.ends() && stalledChunk.ends());
    EXCHANGE(uploading, block(4, "two") + endOfTransfer, yes);
    EXCHANGE(downloading, hex("00000100"), block(4, "one"));
    QCOMPARE(folder.tree(), Tree({{"a", "one"}, {"b", "two"}}));
}

void ServerTest::outlastsHostileClients()
{
    const FileServer server;
    const Folder folder(Tree{{"a", QByteArray(32768, 'x')}});
    std::vector<Wire> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(i % 2 ? sessionIn(folder) : Wire::connect());

    for (quint32 seed = 0; seed < 600; ++seed) {
        const Wire wire = seed % 3 ? sessionIn(folder) : Wire::connect();
        const char code = char(seed % 3 ? seed / 3 % 19 : seed % 2 * 2);
        const QByteArray framed = block(2, block(4, hex("0061") + garbage(seed)));
        wire.send(code + (seed % 3 == 1 ? framed : QByteArray()) + garbage(seed));
        QVERIFY2(wire.finish(), QByteArray::number(seed));
    }

    const Wire deaf = sessionIn(folder);
    QVERIFY(deaf.send((request(16, "a") + hex("00008000") + endOfTransfer).repeated(10000)));

    const Wire greedy = sessionIn(folder);
    const QByteArray megabyte(1 << 20, 'x');
    EXCHANGE(greedy, request(17, "huge") + hex("7fffffff"), yes);
    for (int i = 0; i < 256; ++i)
        QVERIFY(greedy.send(megabyte));
    QVERIFY(QFileInfo(folder.path("huge")).size() > 200 * megabyte.size());

    Client client;
    QVERIFY(client.connectToHost(QString("localhost")) && client.login(FileServer::password));
    QVERIFY(client.existsFile(folder.path("a")));
    QVERIFY(login(idle.front()));
    qInfo("The server's peak: %lld MB", peakMegabytes(server));
    QVERIFY(peakMegabytes(server) < 200);
}

void ServerTest::outlastsMoreConnectionsThanItHasDescriptors()
{
    const FileServer server;
    const rlimit limit{64, 64};
    QCOMPARE(::prlimit(pid_t(server.processId()), RLIMIT_NOFILE, &limit, nullptr), 0);
    const Wire first = Wire::connect();
    std::vector<Wire> flood;
    std::generate_n(std::back_inserter(flood), 100, Wire::connect);

    QVERIFY(flood.back().ends());
    QVERIFY(login(first));
    flood.clear();
    QTRY_VERIFY_WITH_TIMEOUT(login(Wire::connect()), 60000);
}

void ServerTest::openConnectionsKeepTheirPassword()
{
    Server server("old");
    QVERIFY(server.listen());
    QCOMPARE(server.serverAddress(), QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(!Server("other").listen());
    const Wire before = connectTo(server);
    server.setPassword("new");
    const Wire after = connectTo(server);
    server.close();

    QVERIFY(!login(before, "new") && login(before, "old"));
    QVERIFY(!login(after, "old") && login(after, "new"));
    QVERIFY(before.finish() && after.finish());
    QTRY_VERIFY(server.findChildren<ServerThread *>().isEmpty());
}

void ServerTest::emptyPasswordLetsNobodyIn()
{
    Server server("");
    QVERIFY(server.listen());
    const Wire wire = connectTo(server);
    QVERIFY(!login(wire, ""));
    QVERIFY(wire.send(hex("08")) && wire.ends());
}

void ServerTest::destructionEndsTransfers()
{
    const Folder folder(Tree{{"a", QByteArray(32768, 'x')}});
    auto server = std::make_unique<Server>(FileServer::password);
    QVERIFY(server->listen());
    const Wire idle = connectTo(*server);
    const Wire uploading = sessionIn(folder, connectTo(*server));
    const Wire deaf = sessionIn(folder, connectTo(*server));
    EXCHANGE(uploading, request(17, "b") + block(4, "part"), yes);
    EXCHANGE(deaf, (request(16, "a") + hex("00008000") + endOfTransfer).repeated(2000), yes);

    // None of the three would ever time out.
    server.reset();
    QVERIFY(!folder.exists("b"));
    QVERIFY(idle.ends() && uploading.ends() && deaf.finish());
}

int main(int argc, char **argv)
{
    return runTest<ServerTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ServerTest.moc"
