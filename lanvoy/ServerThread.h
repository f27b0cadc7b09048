#pragma once

#include "lanvoy/Export.h"
#include "platform/FileDescriptor.h"

#include <QThread>

#include <atomic>

/// Serves one accepted connection until it ends.
class LANVOY_EXPORT ServerThread : public QThread
{
    Q_OBJECT

public:
    /// Takes over the descriptor.
    ServerThread(qintptr descriptor, QString password, QObject *parent = nullptr);
    /// Ends the connection and waits for the thread.
    ~ServerThread() override;

    /// Asks the thread to end its connection now.
    void stop() { m_stopping = true; }

signals:
    /// Emitted in the connection's thread.
    void error(int socketError, const QString &message);

protected:
    void run() override;

private:
    FileDescriptor m_descriptor;
    const QString m_password;
    std::atomic<bool> m_stopping = false;
};
