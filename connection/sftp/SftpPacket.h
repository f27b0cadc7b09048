#pragma once

#include "connection/FileInfo.h"

#include <QByteArrayList>

#include <optional>

/// The packets of version 3 of the SSH File Transfer Protocol.
namespace Sftp {

constexpr quint32 protocolVersion = 3;

enum class Request : quint8 {
    Init = 1,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    LinkStat = 7,
    FileStat = 8,
    OpenDir = 11,
    ReadDir = 12,
    Remove = 13,
    MakeDir = 14,
    RemoveDir = 15,
    Stat = 17,
    Rename = 18,
    Extended = 200,
};

enum Status : quint32 { Ok = 0, EndOfFile = 1, NoSuchFile = 2 };

constexpr quint32 openToRead = 0x01;
constexpr quint32 openToWrite = 0x02;
/// Fails when the name is taken, even by a link.
constexpr quint32 openToCreate = openToWrite | 0x08 | 0x20;
/// The attributes of a new file or folder that leave everything to the server.
constexpr quint32 noAttributes = 0;
/// The attributes of a new file that hold only its permission bits, which follow them.
constexpr quint32 permissionsOnly = 0x04;

void append(QByteArray &packet, quint32 number);
void append(QByteArray &packet, quint64 number);
void append(QByteArray &packet, QByteArrayView string);

/// What the server answered. Each accessor gives nothing for a reply of another kind, for a
/// damaged one, and for the empty one that stands for a lost connection.
class Reply
{
public:
    Reply() = default;
    /// Takes a packet without its length.
    explicit Reply(QByteArray packet);

    /// The number of the request; in the answer to Init, the protocol's version.
    quint32 id() const;

    /// The names of the extensions that the answer to Init offers.
    std::optional<QByteArrayList> extensions() const;
    bool hasStatus(Status status) const;
    /// The server's words for a status other than Ok or the end of a file.
    std::optional<QString> failure() const;
    std::optional<QByteArray> handle() const;
    /// Points into the reply.
    std::optional<QByteArrayView> data() const;
    std::optional<Brackwin::FileInfo> attributes() const;
    std::optional<QList<Brackwin::FileInfo>> names() const;

private:
    QByteArray m_packet;
};

} // namespace Sftp
