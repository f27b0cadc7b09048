#pragma once

#include "platform/FileDescriptor.h"

#include <QString>

// The protocol's bytes, put together without any code of the library or QDataStream.

inline QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}
/// A big-endian number.
QByteArray number(qint64 value, int size);
/// A string: its length in bytes, and UTF-16.
QByteArray text(const QString &string);
/// The bytes behind their length.
QByteArray block(int lengthSize, const QByteArray &bytes);
QByteArray request(int code, const QString &path);
QByteArray request(int code, const QString &from, const QString &to);
QByteArray record(const QString &name, int kind, qint64 size, qint64 time, bool hidden = false);
/// Bytes that are mostly small numbers, and so get further than plain noise does.
QByteArray garbage(quint32 seed);

/// One end of a connection on the protocol's port, on a plain blocking socket.
class Wire
{
public:
    static Wire connect();
    static Wire listen();
    Wire accept() const;

    bool send(const QByteArray &bytes) const;
    /// Fewer bytes when the connection ends first.
    QByteArray receive(qsizetype size) const;
    /// Whether the peer closes the connection, sooner or later, without sending anything more.
    bool ends() const;
    /// Tells the peer that nothing more will be sent, and skips what it sends until it closes.
    bool finish() const;

private:
    explicit Wire(int socket);

    FileDescriptor m_socket;
};
