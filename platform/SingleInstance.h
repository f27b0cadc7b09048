#pragma once

#include "platform/FileDescriptor.h"

#include <QLocalServer>

/// Makes this process the user's one instance of its program file, or finds the one that is and
/// passes messages to it. To be made after the application object.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultTimeoutMs = 5000;

    explicit SingleInstance(QObject *parent = nullptr);

    /// Whether another process is the instance. Also true when there is no folder in which to find
    /// out, as two instances would work on the same files.
    bool isRunning() const { return !m_lock; }

    /// True when the running instance took the message in time.
    [[nodiscard]] bool sendMessage(const QString &message, int timeoutMs = defaultTimeoutMs) const;

signals:
    void messageReceived(const QString &message);

private:
    void acceptConnections();
    void receive(QLocalSocket *socket);

    QString m_socketPath;
    FileDescriptor m_lock; // Outlasts the server, whose end removes the socket's file.
    QLocalServer m_server;
};
