#include "lanvoy/Protocol.h"

#include <QCryptographicHash>

namespace Protocol {

QDataStream &operator<<(QDataStream &stream, const EntryRecord &record)
{
    return stream << record.name << record.kind << record.size << record.time << record.hidden;
}

QDataStream &operator>>(QDataStream &stream, EntryRecord &record)
{
    return stream >> record.name >> record.kind >> record.size >> record.time >> record.hidden;
}

QString loginResponse(const QString &challenge, const QString &password)
{
    const QByteArray text = challenge.toLatin1() + password.toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md4).toHex());
}

} // namespace Protocol
