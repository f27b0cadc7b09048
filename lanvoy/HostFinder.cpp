#include "lanvoy/HostFinder.h"

#include <QHostInfo>
#include <QNetworkDatagram>

#include <optional>

namespace {

constexpr quint16 DiscoveryPort = 45454;
constexpr QByteArrayView probePrefix("HELO:");
constexpr QByteArrayView answerPrefix("EHLO:");
constexpr int searchAttempts = 5;
constexpr int searchWaitMsecs = 5000;

void listenOn(QUdpSocket &socket)
{
    socket.bind(QHostAddress::AnyIPv4, DiscoveryPort, QUdpSocket::ShareAddress);
}

void sendOwnName(QUdpSocket &socket, QByteArrayView prefix, const QHostAddress &address)
{
    socket.writeDatagram(prefix.toByteArray() + HostFinder::localHostName().toUtf8(), address,
                         DiscoveryPort);
}

/// The name in a datagram that starts with the prefix. It ends at the first zero byte.
std::optional<QString> nameIn(const QNetworkDatagram &datagram, QByteArrayView prefix)
{
    const QByteArray data = datagram.data();
    if (!data.startsWith(prefix))
        return std::nullopt;
    return QString::fromUtf8(data.constData() + prefix.size());
}

} // namespace

HostFinder::HostFinder(int probeIntervalMsecs)
{
    listenOn(m_receiveSocket);
    m_probeTimer.setInterval(probeIntervalMsecs);
    connect(&m_receiveSocket, &QUdpSocket::readyRead, this, &HostFinder::processPendingDatagrams);
    connect(&m_probeTimer, &QTimer::timeout, this, &HostFinder::broadcastSearchDatagram);
}

QString HostFinder::localHostName()
{
    return QHostInfo::localHostName();
}

QHostAddress HostFinder::blockingSearch(const QString &name)
{
    QUdpSocket sendSocket;
    QUdpSocket receiveSocket;
    listenOn(receiveSocket);
    for (int attempt = 0; attempt < searchAttempts; ++attempt) {
        sendOwnName(sendSocket, probePrefix, QHostAddress::Broadcast);
        while (receiveSocket.hasPendingDatagrams()
               || receiveSocket.waitForReadyRead(searchWaitMsecs)) {
            const QNetworkDatagram datagram = receiveSocket.receiveDatagram();
            if (nameIn(datagram, answerPrefix) == name)
                return datagram.senderAddress();
        }
    }
    return {};
}

void HostFinder::startSearchBroadcast()
{
    m_probeTimer.start();
}

void HostFinder::stopSearchBroadcast()
{
    m_probeTimer.stop();
}

void HostFinder::broadcastSearchDatagram()
{
    sendOwnName(m_sendSocket, probePrefix, QHostAddress::Broadcast);
}

void HostFinder::sendReplyDatagram(const QHostAddress &address)
{
    sendOwnName(m_sendSocket, answerPrefix, address);
}

void HostFinder::processPendingDatagrams()
{
    while (m_receiveSocket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_receiveSocket.receiveDatagram();
        if (const auto asker = nameIn(datagram, probePrefix)) {
            if (*asker != localHostName())
                sendReplyDatagram(datagram.senderAddress());
        } else if (const auto name = nameIn(datagram, answerPrefix)) {
            emit hostFound(*name, datagram.senderAddress());
            qDebug("Host found: %s", qUtf8Printable(*name));
        }
    }
}
