#pragma once

#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QString>

/// What travels between a Client and a ServerThread; docs/protocol.md describes it.
namespace Protocol {

enum RequestCode : qint8 {
    LogoutRequest = 1,
    LoginRequest = 2,
    ListDirRequest = 3,
    InfoDirRequest = 4,
    ExistsFileRequest = 5,
    ExistsDirRequest = 6,
    InfoRequest = 7,
    CurrentDirRequest = 8,
    ChangeDirRequest = 9,
    RemoveFileRequest = 10,
    RenameFileRequest = 11,
    MakeDirRequest = 12,
    MakePathRequest = 13,
    RemoveDirRequest = 14,
    RenameDirRequest = 15,
    ReadRequest = 16,
    WriteRequest = 17,
    HideFileRequest = 18,
};

enum Status : qint8 { StatusFailure = 0, StatusSuccess = 1 };
enum EntryKind : qint8 { KindFile = 1, KindDir = 2, KindOther = 3 };
enum EntryFilter : qint8 { FilterFiles = 1, FilterDirs = 2, FilterAll = 3 };

constexpr quint16 ServerPort = 54545;
constexpr qint32 EndOfTransfer = -1;
constexpr qint32 ChunkLimit = 32768;
/// The most that a 16-bit length or count can say.
constexpr qsizetype ShortLimit = 65535;
/// The time of an entry whose date does not fit into 32 unsigned bits.
constexpr quint32 UnknownTime = 0xFFFFFFFF;
/// The size of a `KindOther` record that stands for an entry that could not be examined.
constexpr qint64 UnknownSize = -1;

struct EntryRecord
{
    QString name;
    EntryKind kind = KindOther;
    qint64 size = 0;
    quint32 time = 0;
    bool hidden = false;
};

QDataStream &operator<<(QDataStream &stream, const EntryRecord &record);
QDataStream &operator>>(QDataStream &stream, EntryRecord &record);

/// The items of a listing behind their 16-bit count.
template<typename Item>
struct Listing
{
    QList<Item> items;
};

template<typename Item>
QDataStream &operator<<(QDataStream &stream, const Listing<Item> &listing)
{
    stream << quint16(listing.items.size());
    for (const Item &item : listing.items)
        stream << item;
    return stream;
}

template<typename Item>
QDataStream &operator>>(QDataStream &stream, Listing<Item> &listing)
{
    quint16 count = 0;
    stream >> count;
    while (listing.items.size() < count && stream.status() == QDataStream::Ok)
        stream >> listing.items.emplace_back();
    return stream;
}

template<typename... Fields>
QByteArray encode(const Fields &...fields)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    (stream << ... << fields);
    return bytes;
}

/// False unless the bytes are exactly these fields.
template<typename... Fields>
[[nodiscard]] bool decode(const QByteArray &bytes, Fields &...fields)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_0);
    (stream >> ... >> fields);
    return stream.status() == QDataStream::Ok && stream.atEnd();
}

/// The fields behind their length in bytes, which has the type `Length`.
template<typename Length, typename... Fields>
QByteArray encodeBlock(const Fields &...fields)
{
    const QByteArray body = encode(fields...);
    return encode(Length(body.size())) + body;
}

/// The answer to a login challenge.
QString loginResponse(const QString &challenge, const QString &password);

} // namespace Protocol
