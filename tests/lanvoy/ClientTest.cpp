#include "lanvoy/Client.h"
#include "tests/lanvoy/Wire.h"
#include "tests/support/FileServer.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QHostInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <thread>

namespace {

const QByteArray yes = hex("01");
const QByteArray no = hex("00");

/// A client, and the server's end of its connection. A reply can be sent ahead of its request,
/// so one thread plays both parts.
struct Conversation
{
    Conversation()
        : server([this] {
            const Wire listener = Wire::listen();
            if (!client.connectToHost(QHostAddress(QHostAddress::LocalHost)))
                qFatal("Cannot connect.");
            return listener.accept();
        }())
    {}

    bool heard(const QByteArray &expected) const
    {
        return server.receive(expected.size()) == expected;
    }

    Client client;
    QSignalSpy errors{&client, &Client::error};
    const Wire server;
};

/// A call, and whether it gave a result.
using Call = std::function<bool(Client &)>;

const Call login = [](Client &client) { return client.login("x"); };
const Call currentDir = [](Client &client) { return !client.currentDir().isEmpty(); };
const Call info = [](Client &client) { return client.info("a").has_value(); };
const Call listDir = [](Client &client) {
    return client.listDir("a", NetFileInfo::OtherEntry).has_value();
};
const Call infoDir = [](Client &client) {
    return client.infoDir("a", NetFileInfo::OtherEntry).has_value();
};
const Call download = [](Client &client) {
    const auto stream = client.read("a");
    std::vector<char> buffer(8);
    while (stream->read(buffer.data(), int(buffer.size())) > 0) {
    }
    return stream->close();
};

/// Plays a server that sends these bytes and nothing more, and closes when the client does.
bool callAgainst(Conversation &talk, const Call &call, const QByteArray &reply)
{
    talk.server.send(reply);
    const std::jthread server([&] { talk.server.finish(); });
    const bool result = call(talk.client);
    talk.client.logout();
    return result;
}

} // namespace

/// The client against bytes written out by hand.
class ClientTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_ISOLATION(); }

    void logsIn();
    void sendsStatusRequests();
    void readsEntries();
    void transfers();
    void abandonedStreamEndsTheConnection();
    void refusesWhatDoesNotFitARequest();
    void malformedRepliesFail_data();
    void malformedRepliesFail();
    void outlastsGarbage();
    void lateReplyIsNeverTakenForTheNext();
    void stopFlagSparesOnlyAServerThatAnswers();
    void reportsServersOutOfReach();
    void triesEveryAddressOfAName();
    void worksWithTheRealServerFromAnyThread();
};

void ClientTest::logsIn()
{
    // The digest of "message digest" is one of the examples of RFC 1320.
    Conversation talk;
    const QByteArray sent = hex("02 0044") + text("d9130a8164549fe818874806e1c7014b");
    for (const bool accepted : {false, true}) {
        talk.server.send(block(2, text("message ")) + char(accepted));
        QCOMPARE(talk.client.login("digest"), accepted);
        QVERIFY(talk.heard(sent) && talk.client.connected());
    }
    QVERIFY(talk.client.logout());
    QVERIFY(talk.server.ends() && !talk.client.connected());
    QCOMPARE(talk.errors.size(), 0);
}

void ClientTest::sendsStatusRequests()
{
    const std::pair<const char *, bool (Client::*)(const QString &)> onePath[] = {
        {"05", &Client::existsFile}, {"06", &Client::existsDir}, {"09", &Client::changeDir},
        {"0a", &Client::removeFile}, {"0c", &Client::makeDir},   {"0d", &Client::makePath},
        {"0e", &Client::removeDir},  {"12", &Client::hideFile},
    };
    Conversation talk;
    for (const char status : {0, 1, 2}) {
        for (const auto &[code, call] : onePath) {
            talk.server.send(QByteArray(1, status));
            QCOMPARE((talk.client.*call)("aя"), status == 1);
            QVERIFY2(talk.heard(hex(code) + hex("0008 00000004 0061 044f")), code);
        }
        talk.server.send(QByteArray(2, status));
        QCOMPARE(talk.client.renameFile("a", "b"), status == 1);
        QCOMPARE(talk.client.renameDir("a", ""), status == 1);
        QVERIFY(talk.heard(hex("0b 000c 00000002 0061 00000002 0062"
                               "0f 000a 00000002 0061 00000000")));
    }
    QCOMPARE(talk.errors.size(), 0);
}

void ClientTest::readsEntries()
{
    Conversation talk;
    talk.server.send(hex("01 0006 00000002 002f"));
    QCOMPARE(talk.client.currentDir(), "/");
    QVERIFY(talk.heard(hex("08")));

    talk.server.send(hex("01 0014 00000002 0062 01 0000000100000003 f0000000 01") + no + no);
    const NetFileInfo file = talk.client.info("a/b").value();
    QVERIFY(talk.heard(request(7, "a/b")));
    QVERIFY(file.exists() && file.isFile() && file.path() == "a/" && file.filePath() == "a/b");
    QCOMPARE(file.size(), 0x100000003);
    QCOMPARE(file.date().toSecsSinceEpoch(), 0xf0000000);

    const NetFileInfo missing = talk.client.info("a/b").value();
    QVERIFY(!missing.exists() && missing.type() == NetFileInfo::OtherEntry);
    QVERIFY(missing.fileName() == "b" && missing.path() == "a/" && missing.date().isNull());
    QCOMPARE(talk.client.info("b").value().filePath(), "b");
    QVERIFY(talk.heard(request(7, "a/b") + request(7, "b")));

    talk.server.send(hex("01 0000000e 0002 00000002 007a 00000002 0061  01 00000002 0000  00"));
    QCOMPARE(talk.client.listDir("d", NetFileInfo::OtherEntry), QStringList({"z", "a"}));
    QCOMPARE(talk.client.listDir("d", NetFileInfo::FileEntry), QStringList());
    QVERIFY(!talk.client.listDir("d", NetFileInfo::DirEntry));
    const QByteArray list = request(3, "d");
    QVERIFY(talk.heard(list + hex("03") + list + hex("01") + list + hex("02")));

    talk.server.send(yes + block(4, hex("0002") + record("z", 2, 0, 5) + record("p", 9, 0, 6)));
    const auto entries = talk.client.infoDir("d", NetFileInfo::OtherEntry).value();
    QVERIFY(talk.heard(request(4, "d") + hex("03")));
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries[0].isDir() && entries[0].path() == "d" && entries[0].filePath() == "d/z");
    QVERIFY(entries[1].exists() && entries[1].type() == NetFileInfo::OtherEntry);

    talk.server.send(yes + block(2, record("locked", 3, -1, -1)));
    QVERIFY(!talk.client.info("locked"));
    QVERIFY(talk.client.connected() && talk.errors.isEmpty());
}

void ClientTest::transfers()
{
    Conversation talk;
    talk.server.send(no + no);
    QVERIFY(!talk.client.read("a")->isValid() && !talk.client.write("a")->isValid());
    QVERIFY(talk.heard(request(16, "a") + request(17, "a")));

    talk.server.send(hex("01 00000002 6869 00000000 01"));
    const auto reader = talk.client.read("a");
    char buffer[16] = {};
    QCOMPARE(reader->read(buffer, sizeof buffer), 2);
    QCOMPARE(buffer, "hi");
    QCOMPARE(reader->read(buffer, sizeof buffer), -1);
    QVERIFY(reader->close() && reader->isValid());
    QVERIFY(!reader->close());
    QCOMPARE(reader->read(buffer, sizeof buffer), -1);
    QVERIFY(talk.heard(request(16, "a") + hex("00000010 00000010 ffffffff")));

    for (const bool stored : {false, true}) {
        talk.server.send(yes + char(stored));
        const auto writer = talk.client.write("a");
        QCOMPARE(writer->write("", 0), 0);
        QCOMPARE(writer->write("hi", 2), 2);
        QCOMPARE(writer->close(), stored);
        QVERIFY(talk.heard(request(17, "a") + hex("00000000 00000002 6869 ffffffff")));
    }
}

void ClientTest::abandonedStreamEndsTheConnection()
{
    Conversation talk;
    talk.server.send(yes + yes);
    QVERIFY(talk.client.write("a")->isValid());
    QVERIFY(!talk.client.removeFile("b"));
    QVERIFY(talk.heard(request(17, "a")) && talk.server.ends());
}

void ClientTest::refusesWhatDoesNotFitARequest()
{
    Conversation talk;
    const QString longest(32765, 'x');
    talk.server.send(yes);
    QVERIFY(!talk.client.removeFile(longest + 'x'));
    QVERIFY(!talk.client.renameFile(longest, ""));
    QVERIFY(!talk.client.info(longest + 'x'));
    QCOMPARE(talk.errors.size(), 3);
    QVERIFY(talk.client.removeFile(longest));
    QVERIFY(talk.heard(request(10, longest)));
}

void ClientTest::malformedRepliesFail_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray entry = record("a", 1, 0, 0);

    QTest::newRow("no reply") << info << QByteArray();
    QTest::newRow("challenge longer than its block") << login << hex("0004 7ffffffe 01");
    QTest::newRow("odd string") << currentDir << hex("01 0007 00000003 002f00");
    QTest::newRow("short record") << info << yes + block(2, entry.chopped(1));
    QTest::newRow("long record") << info << yes + block(2, entry + no);
    QTest::newRow("no count") << listDir << hex("01 00000000");
    QTest::newRow("too few items") << listDir << yes + block(4, hex("0002") + text("a"));
    QTest::newRow("too many items") << infoDir << yes + block(4, hex("0001") + entry + entry);
    QTest::newRow("cut listing") << infoDir << hex("01 00000100 0001") + entry;
    QTest::newRow("negative length") << listDir << hex("01 ffffffff 0000");
    QTest::newRow("huge length") << listDir << hex("01 7fffffff 0000");
    QTest::newRow("chunk too big") << download << hex("01 00000009 010101010101010101 01");
    QTest::newRow("cut chunk") << download << hex("01 00000008 0101");
    QTest::newRow("unconfirmed end") << download << hex("01 00000000");
}

void ClientTest::malformedRepliesFail()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, reply);
    Conversation talk;
    const Call failsAndCloses = [&](Client &client) {
        return !call(client) && !client.connected();
    };
    QVERIFY(callAgainst(talk, failsAndCloses, reply));
}

void ClientTest::outlastsGarbage()
{
    const std::array calls{login, currentDir, info, listDir, infoDir, download};
    for (quint32 seed = 0; seed < 900; ++seed) {
        const QByteArray bytes = garbage(seed);
        const std::array framings{bytes, block(2, bytes), block(4, bytes)};
        const quint32 call = seed % calls.size();
        Conversation talk;
        callAgainst(talk, calls[call], (call ? yes : "") + framings[seed / calls.size() % 3]);
    }
}

void ClientTest::lateReplyIsNeverTakenForTheNext()
{
    Conversation talk;
    QVERIFY(!talk.client.existsFile("a"));
    QCOMPARE(talk.errors.size(), 1);
    QCOMPARE(talk.errors[0][0], int(QAbstractSocket::SocketTimeoutError));

    talk.server.send(yes);
    QVERIFY(!talk.client.removeFile("b"));
    QVERIFY(talk.heard(request(5, "a")) && talk.server.ends());
}

void ClientTest::stopFlagSparesOnlyAServerThatAnswers()
{
    Conversation talk;
    const std::atomic<bool> stop = true;
    talk.client.setStopFlag(&stop);
    talk.server.send(yes + yes);
    QVERIFY(talk.client.existsFile("a"));

    const auto stream = talk.client.write("a");
    const QByteArray data(1 << 20, 'x');
    QCOMPARE(stream->write(data, 1), 1);
    while (stream->write(data, int(data.size())) > 0) {
    }
    QVERIFY(!stream->close() && !talk.client.connected());
}

void ClientTest::reportsServersOutOfReach()
{
    Client client;
    QSignalSpy errors(&client, &Client::error);
    QVERIFY(!client.connectToHost(QString()));
    QCOMPARE(errors.size(), 0);
    QVERIFY(!client.connectToHost(QString("127.0.0.1")));
    QCOMPARE(errors.takeFirst()[0], int(QAbstractSocket::ConnectionRefusedError));
    QVERIFY(!client.existsFile("a"));
    QCOMPARE(errors.size(), 1);

    // With its one place taken, the listener lets further attempts go unanswered.
    const Wire listener = Wire::listen();
    const Wire first = Wire::connect();
    QVERIFY(!client.connectToHost(QString("127.0.0.1")));
    QCOMPARE(errors.last()[0], int(QAbstractSocket::SocketTimeoutError));
}

void ClientTest::triesEveryAddressOfAName()
{
    // The sandbox names localhost as Debian does.
    const auto addresses = QHostInfo::fromName("localhost").addresses();
    QCOMPARE(addresses.size(), 2);
    QCOMPARE(addresses[0].protocol(), QAbstractSocket::IPv6Protocol);

    const Wire listener = Wire::listen();
    Client client;
    QSignalSpy errors(&client, &Client::error);
    QVERIFY(client.connectToHost(QString("localhost")));
    const Wire server = listener.accept();
    // The IPv6 address comes first, and no server listens there.
    QCOMPARE(errors.size(), 1);
    server.send(yes);
    QVERIFY(client.existsFile("a"));
    QCOMPARE(server.receive(request(5, "a").size()), request(5, "a"));
}

void ClientTest::worksWithTheRealServerFromAnyThread()
{
    QTest::failOnWarning(QRegularExpression("."));
    const FileServer server;
    const Folder folder;
    const QByteArray contents = garbage(1).repeated(20000);
    Client client;
    QVERIFY(client.connectToHost(QString("localhost")));
    QVERIFY(!client.login("wrong") && client.login(FileServer::password));

    bool stored = false;
    std::jthread([&] {
        const auto writer = client.write(folder.path("a"));
        stored = writer->write(contents, int(contents.size())) > 0 && writer->close();
    }).join();
    QVERIFY(stored);

    const auto reader = client.read(folder.path("a"));
    QByteArray received;
    char buffer[50000];
    for (int count = 0; (count = reader->read(buffer, sizeof buffer)) > 0;)
        received.append(buffer, count);
    QVERIFY(reader->close());
    QVERIFY(received == contents);
}

int main(int argc, char **argv)
{
    return runTest<ClientTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ClientTest.moc"
