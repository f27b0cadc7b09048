#pragma once

#include "lanvoy/Export.h"

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

/// Finds computers on the local network by name. For as long as it lives it answers the probes of
/// others and reports every answer, through its thread's event loop.
class LANVOY_EXPORT HostFinder : public QObject
{
    Q_OBJECT

public:
    explicit HostFinder(int probeIntervalMsecs);

    static QString localHostName();
    /// The address of the first computer that answers with exactly this name, or a null one after
    /// at least 25 seconds. Needs no event loop.
    static QHostAddress blockingSearch(const QString &name);

public slots:
    /// The first probe goes out one interval from now.
    void startSearchBroadcast();
    void stopSearchBroadcast();

signals:
    void hostFound(const QString &name, const QHostAddress &address);

private:
    void broadcastSearchDatagram();
    void sendReplyDatagram(const QHostAddress &address);
    void processPendingDatagrams();

    QUdpSocket m_sendSocket{this};
    QUdpSocket m_receiveSocket{this};
    QTimer m_probeTimer{this};
};
