#pragma once

#include <QDataStream>
#include <QList>

/// Reads a count and that many values. Unlike Qt's own reader it reserves no memory on the word
/// of the count, which may be damaged.
template<typename T>
QList<T> readList(QDataStream &stream)
{
    qint32 count = 0;
    stream >> count;
    QList<T> list;
    while (list.size() < count && stream.status() == QDataStream::Ok)
        stream >> list.emplace_back();
    return list;
}
