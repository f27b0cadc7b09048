#pragma once

#include <QString>

/// The name of a file from its UTF-8 bytes. Bytes that are not UTF-8 become U+FFFD.
inline QString decodeName(QByteArrayView bytes)
{
    // Qt's decoder drops a byte order mark at the start of a text, but in a name it is a character.
    constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");
    QString marks;
    for (; bytes.startsWith(byteOrderMark); bytes = bytes.sliced(byteOrderMark.size()))
        marks += QChar::ByteOrderMark;
    return marks + QString::fromUtf8(bytes);
}
