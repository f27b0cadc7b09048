#pragma once

#include "connection/FileInfo.h"

#include <QtGlobal>

#include <optional>

/// A file of a location, open for reading or for writing. It borrows its connection, which takes
/// no other call until the stream is closed or destroyed; destroying it abandons the transfer.
class IFileStream
{
public:
    IFileStream() = default;
    virtual ~IFileStream() = default;
    Q_DISABLE_COPY_MOVE(IFileStream)

    /// Whether the file could be opened.
    virtual bool isValid() const { return true; }

    /// The number of bytes read, which may be 0. Negative at the end of the file and after an
    /// error; close() tells which of the two it was.
    [[nodiscard]] virtual qint64 read(char *buffer, qint64 maxSize) = 0;

    /// Takes all the bytes and returns their number, or a negative value after an error.
    [[nodiscard]] virtual qint64 write(const char *data, qint64 size) = 0;

    /// Takes up to `size` of the next bytes of `from` straight from it, where the two streams can
    /// do so without handing them through the caller: the number taken, 0 at the end of `from`,
    /// or a negative value after an error in either. Nothing where they cannot, and the caller
    /// reads and writes instead.
    [[nodiscard]] virtual std::optional<qint64> writeFrom(IFileStream & /*from*/, qint64 /*size*/)
    {
        return std::nullopt;
    }

    /// Waits until what was written is on the disk, where the location can promise that.
    [[nodiscard]] virtual bool sync() { return true; }

    /// Ends the transfer. True only when nothing has failed in it.
    [[nodiscard]] virtual bool close() = 0;

    /// The size and date of a written file as the location gave them on a close() that succeeded,
    /// where that took no wait of its own; nothing otherwise. A rename keeps both.
    virtual std::optional<Brackwin::FileInfo> closedInfo() const { return std::nullopt; }
    /// Why the latest read, write or close failed, where the stream can tell.
    virtual QString failureReason() const { return {}; }
};
