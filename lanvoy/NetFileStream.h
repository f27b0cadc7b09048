#pragma once

#include "lanvoy/Export.h"

#include <QPointer>
#include <QTcpSocket>

#include <atomic>

class Channel;

/// One download or upload. It borrows a Client's connection, which takes no request until close().
class LANVOY_EXPORT NetFileStream
{
public:
    /// The stream of a file that did not open.
    NetFileStream() = default;
    explicit NetFileStream(QTcpSocket *socket, const std::atomic<bool> *stopFlag = nullptr);
    /// Without close() the connection ends, or the next request would become part of the transfer.
    ~NetFileStream();
    Q_DISABLE_COPY_MOVE(NetFileStream)

    bool isValid() const { return m_valid; }

    /// The number of bytes read. -1 at the end of the file and after a failure; close() tells
    /// which.
    [[nodiscard]] int read(char *buffer, int maxLen);
    /// Returns `len`, or -1 after a failure.
    [[nodiscard]] int write(const char *data, int len);
    /// Ends the transfer. True when nothing has failed in it and the server confirmed it.
    [[nodiscard]] bool close();

private:
    Channel channel() const;
    int fail();

    bool m_valid = false;
    /// Null once the transfer is over.
    QPointer<QTcpSocket> m_socket;
    const std::atomic<bool> *m_stopFlag = nullptr;
};
