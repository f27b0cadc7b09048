#pragma once

#include <QSocketNotifier>

/// Brings SIGTERM, SIGINT and SIGHUP into the event loop, so that the program can end in good
/// order. There is to be one at a time; after it, these signals end the process at once again.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received();

private:
    QSocketNotifier m_notifier{QSocketNotifier::Read, this};
};
