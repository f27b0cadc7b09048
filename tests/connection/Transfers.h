#pragma once

#include "connection/ConnectionInfo.h"
#include "connection/IConnection.h"

#include <QRandomGenerator>

/// The size of the blocks in which a run copies.
constexpr qsizetype blockSize = 16384;

/// A connection that fails ends the test.
inline std::unique_ptr<IConnection> connectTo(const ConnectionInfo &info)
{
    auto connection = info.getConnection();
    if (connection->connect() != IConnection::ConnectOk) {
        qFatal("Cannot connect to %s: %s", qPrintable(info.getDescription()),
               qPrintable(connection->errorString()));
    }
    return connection;
}

inline QByteArray randomBytes(qsizetype size)
{
    QList<quint32> words(size / sizeof(quint32) + 1);
    QRandomGenerator(size).fillRange(words.data(), words.size());
    return {reinterpret_cast<const char *>(words.constData()), size};
}

[[nodiscard]] inline bool writeAll(IFileStream &stream, const QByteArray &contents)
{
    bool ok = stream.write(contents.constData(), 0) == 0;
    for (qsizetype done = 0; ok && done < contents.size(); done += blockSize) {
        const qint64 size = std::min(blockSize, contents.size() - done);
        ok = stream.write(contents.constData() + done, size) == size;
    }
    ok = ok && stream.sync();
    return stream.close() && ok;
}

[[nodiscard]] inline std::optional<QByteArray> readAll(IFileStream &stream)
{
    QByteArray contents;
    char buffer[blockSize];
    for (qint64 size = 0; size >= 0; size = stream.read(buffer, blockSize))
        contents.append(buffer, size);
    return stream.close() ? std::optional(contents) : std::nullopt;
}

[[nodiscard]] inline bool upload(IConnection &connection, const QString &path,
                                 const QByteArray &contents)
{
    return writeAll(*connection.openWrite(path), contents);
}

[[nodiscard]] inline std::optional<QByteArray> download(IConnection &connection,
                                                        const QString &path)
{
    return readAll(*connection.openRead(path));
}
