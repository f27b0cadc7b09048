#include "lanvoy/HostFinder.h"
#include "tests/support/TestMain.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <sched.h>
#include <unistd.h>

namespace {

constexpr quint16 port = 45454;
constexpr int patienceMsecs = 60000;
const QHostAddress ourAddress("10.77.0.1");
const QHostAddress theirAddress("10.77.0.2");

void require(bool ok, const char *what)
{
    if (!ok)
        qFatal("Cannot %s.", what);
}

/// Runs in the namespaces of the calling thread.
void shell(const QString &command)
{
    require(QProcess::execute("/bin/sh", {"-ec", "PATH=$PATH:/usr/sbin; " + command}) == 0,
            qPrintable(command));
}

void becomeHost(const QByteArray &name, const QString &device, const QHostAddress &address)
{
    require(::unshare(CLONE_NEWUTS) == 0 && ::sethostname(name, name.size()) == 0, "name a host");
    shell(QString("ip addr add %2/24 dev %1; ip link set %1 up; ip route add default dev %1")
              .arg(device, address.toString()));
}

/// A second computer, wired to ours: a thread with a network and a name of its own.
class OtherHost : public QThread
{
public:
    /// Makes the object that lives on that computer.
    using Program = std::function<std::unique_ptr<QObject>()>;

    explicit OtherHost(Program program)
        : m_program(std::move(program))
    {
        start();
        m_ready.acquire();
        becomeHost("alpha", "ours", ourAddress);
        // The link takes a moment to come up, and drops what is sent until then.
        shell("until ip link show ours | grep -q 'state UP'; do sleep 0.05; done");
    }
    ~OtherHost() override
    {
        shell("ip link del ours");
        quit();
        wait();
    }

private:
    void run() override
    {
        require(::unshare(CLONE_NEWNET) == 0, "make a network");
        shell(QString("ip link add theirs type veth peer name ours netns %1").arg(::getpid()));
        becomeHost("Bêta", "theirs", theirAddress);
        const auto resident = m_program();
        m_ready.release();
        exec();
    }

    Program m_program;
    QSemaphore m_ready;
};

std::unique_ptr<QObject> idleFinder()
{
    return std::make_unique<HostFinder>(1);
}

/// Answers every datagram with these, and then repeats it behind "EHLO:heard ".
std::unique_ptr<QObject> talker(const QByteArrayList &datagrams)
{
    auto socket = std::make_unique<QUdpSocket>();
    require(socket->bind(QHostAddress::AnyIPv4, port), "bind");
    QObject::connect(socket.get(), &QUdpSocket::readyRead, [=, socket = socket.get()] {
        while (socket->hasPendingDatagrams()) {
            const QByteArray heard = socket->receiveDatagram().data();
            if (heard.startsWith("HELO:")) {
                for (const QByteArray &datagram : datagrams)
                    socket->writeDatagram(datagram, ourAddress, port);
            }
            socket->writeDatagram("EHLO:heard " + heard, ourAddress, port);
        }
    });
    return socket;
}

} // namespace

/// Discovery between two hosts, "alpha" and "Bêta".
class HostFinderTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { REQUIRE_ISOLATION(); }

    void findsTheOtherHostAgainAndAgain();
    void speaksTheExactDatagrams();
    void blockingSearchWantsTheExactName();
};

void HostFinderTest::findsTheOtherHostAgainAndAgain()
{
    const OtherHost other(idleFinder);
    HostFinder finder(20);
    QSignalSpy found(&finder, &HostFinder::hostFound);
    QCOMPARE(HostFinder::localHostName(), "alpha");

    finder.startSearchBroadcast();
    QTRY_VERIFY_WITH_TIMEOUT(found.size() >= 3, patienceMsecs);
    for (const QVariantList &report : found) {
        QCOMPARE(report[0], "Bêta");
        QCOMPARE(report[1].value<QHostAddress>(), theirAddress);
    }
}

void HostFinderTest::speaksTheExactDatagrams()
{
    const OtherHost other([] {
        return talker({"", "EHLO", "ehlo:x", "HELO:alpha", "EHLO:", QByteArray("EHLO:a\0b", 8),
                       "HELO:gamma"});
    });
    HostFinder finder(0);
    QStringList names;
    connect(&finder, &HostFinder::hostFound, [&](const QString &name) { names.append(name); });

    // One probe: the timers of a thread fire in the order in which they were started.
    finder.startSearchBroadcast();
    QTimer stopper;
    stopper.callOnTimeout(&finder, &HostFinder::stopSearchBroadcast);
    stopper.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(names, QStringList({"", "a", "heard HELO:alpha", "heard EHLO:alpha"}),
                              patienceMsecs);
}

void HostFinderTest::blockingSearchWantsTheExactName()
{
    const OtherHost other(idleFinder);
    QCOMPARE(HostFinder::blockingSearch("Bêta"), theirAddress);
    QVERIFY(HostFinder::blockingSearch("bêta").isNull());
}

int main(int argc, char **argv)
{
    return runTest<HostFinderTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "HostFinderTest.moc"
