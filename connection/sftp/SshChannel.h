#pragma once

#include "connection/ConnectionInfo.h"
#include "connection/IConnection.h"
#include "connection/SilenceTimer.h"
#include "platform/FileDescriptor.h"

#include <memory>

struct ssh_channel_struct;
struct ssh_session_struct;

/// An SSH login that carries bytes to and from the server's SFTP service.
///
/// A server's key is remembered in the data folder when it is first seen. One that shows another
/// key later is never sent the password.
class SshChannel
{
public:
    explicit SshChannel(SilenceTimer timer);

    [[nodiscard]] IConnection::ConnectResult open(const ConnectionInfo &info);
    void close();
    /// Why open() failed.
    QString errorString() const { return m_errorString; }

    [[nodiscard]] bool write(QByteArrayView data);
    /// Waits for at least one byte, and appends what has come.
    [[nodiscard]] bool readInto(QByteArray &buffer);

private:
    FileDescriptor connectSocket(const ConnectionInfo &info);
    bool shakeHands(const ConnectionInfo &info);
    bool checkHostKey();
    int logIn(const QByteArray &password);
    int answerPrompts(const QByteArray &password);
    bool startService();

    int complete(int again, const std::function<int()> &call);
    bool fail(const QString &reason);
    bool failWithSessionError();

    SilenceTimer m_timer;
    std::unique_ptr<ssh_session_struct, void (*)(ssh_session_struct *)> m_session;
    /// Belongs to the session.
    ssh_channel_struct *m_channel = nullptr;
    QString m_errorString;
};
