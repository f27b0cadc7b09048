#include "connection/sftp/SftpPacket.h"

#include "platform/NameEncoding.h"

#include <QtEndian>

#include <sys/stat.h>

using Brackwin::FileInfo;

namespace {

enum ReplyType : quint8 {
    VersionReply = 2,
    StatusReply = 101,
    HandleReply = 102,
    DataReply = 103,
    NameReply = 104,
    AttributesReply = 105,
};

enum AttributeFlag : quint32 {
    HasSize = 0x01,
    HasOwner = 0x02,
    HasMode = 0x04,
    HasTimes = 0x08,
    HasExtensions = 0x80000000,
};

template<typename Number>
void appendNumber(QByteArray &packet, Number number)
{
    const Number bytes = qToBigEndian(number);
    packet.append(reinterpret_cast<const char *>(&bytes), sizeof(bytes));
}

/// Takes the fields of a reply in turn. Once something is amiss they are all empty.
class Reader
{
public:
    explicit Reader(QByteArrayView packet)
        : m_rest(packet)
    {
        m_type = number<quint8>();
        m_id = number();
    }

    Reader(QByteArrayView packet, ReplyType expected)
        : Reader(packet)
    {
        m_isOk &= m_type == expected;
    }

    bool isOk() const { return m_isOk; }
    bool atEnd() const { return m_rest.isEmpty(); }
    quint32 id() const { return m_id; }

    template<typename Value>
    std::optional<Value> ifOk(Value value) const
    {
        return m_isOk ? std::optional(std::move(value)) : std::nullopt;
    }

    template<typename Number = quint32>
    Number number()
    {
        const QByteArrayView bytes = take(sizeof(Number));
        return m_isOk ? qFromBigEndian<Number>(bytes.data()) : 0;
    }

    QByteArrayView string() { return take(number()); }

    FileInfo attributes(QString name)
    {
        const quint32 flags = number();
        const qint64 size = flags & HasSize ? number<qint64>() : 0;
        take(flags & HasOwner ? 2 * sizeof(quint32) : 0);
        const quint32 mode = flags & HasMode ? number() : 0;
        take(flags & HasTimes ? sizeof(quint32) : 0);
        const qint64 seconds = flags & HasTimes ? number() : 0;
        for (quint32 count = flags & HasExtensions ? number() : 0; count > 0 && m_isOk; --count) {
            string();
            string();
        }

        // An entry that is not described well enough must not pass for a link, which is absent.
        const bool isFile = S_ISREG(mode);
        m_isOk &= (mode & S_IFMT) && (!isFile || ((flags & HasSize) && (flags & HasTimes)));
        if (!isFile && !S_ISDIR(mode))
            return {};
        FileInfo info(std::move(name), isFile ? FileInfo::FileEntry : FileInfo::DirEntry, size,
                      seconds * 1000);
        info.setPermissions(mode);
        return info;
    }

private:
    QByteArrayView take(qsizetype size)
    {
        m_isOk &= size >= 0 && size <= m_rest.size();
        return m_isOk ? std::exchange(m_rest, m_rest.sliced(size)).first(size) : QByteArrayView();
    }

    QByteArrayView m_rest;
    bool m_isOk = true;
    quint8 m_type = 0;
    quint32 m_id = 0;
};

} // namespace

namespace Sftp {

void append(QByteArray &packet, quint32 number)
{
    appendNumber(packet, number);
}

void append(QByteArray &packet, quint64 number)
{
    appendNumber(packet, number);
}

void append(QByteArray &packet, QByteArrayView string)
{
    appendNumber(packet, quint32(string.size()));
    packet.append(string);
}

Reply::Reply(QByteArray packet)
    : m_packet(std::move(packet))
{}

quint32 Reply::id() const
{
    return Reader(m_packet).id();
}

std::optional<QByteArrayList> Reply::extensions() const
{
    Reader reader(m_packet, VersionReply);
    QByteArrayList names;
    while (reader.isOk() && !reader.atEnd()) {
        names.append(reader.string().toByteArray());
        reader.string(); // Its version.
    }
    return reader.ifOk(std::move(names));
}

bool Reply::hasStatus(Status status) const
{
    Reader reader(m_packet, StatusReply);
    return reader.number() == status && reader.isOk();
}

std::optional<QString> Reply::failure() const
{
    Reader reader(m_packet, StatusReply);
    const quint32 status = reader.number();
    const QByteArrayView message = reader.string();
    if (!reader.isOk() || status == Ok || status == EndOfFile)
        return std::nullopt;
    return message.isEmpty() ? QString("error %1").arg(status) : QString::fromUtf8(message);
}

std::optional<QByteArray> Reply::handle() const
{
    Reader reader(m_packet, HandleReply);
    return reader.ifOk(reader.string().toByteArray());
}

std::optional<QByteArrayView> Reply::data() const
{
    Reader reader(m_packet, DataReply);
    return reader.ifOk(reader.string());
}

std::optional<FileInfo> Reply::attributes() const
{
    Reader reader(m_packet, AttributesReply);
    return reader.ifOk(reader.attributes({}));
}

std::optional<QList<FileInfo>> Reply::names() const
{
    Reader reader(m_packet, NameReply);
    QList<FileInfo> entries;
    for (quint32 count = reader.number(); count > 0 && reader.isOk(); --count) {
        QString name = decodeName(reader.string());
        reader.string(); // The entry as a line for people to read.
        entries.append(reader.attributes(std::move(name)));
    }
    return reader.ifOk(std::move(entries));
}

} // namespace Sftp
