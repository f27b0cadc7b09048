#pragma once

#include "connection/NameState.h"

#include <QByteArray>
#include <QList>

#include <optional>

/// Reads what FTP servers say about their files.
namespace FtpListing {

struct Entry
{
    QByteArray name;
    /// File, Folder or Special; Unknown for a line that was not understood.
    NameState state = NameState::Unknown;
    qint64 size = 0;
    /// Only facts have a date that is exact, and the same all year round.
    qint64 msecsSinceEpoch = 0;

    bool operator==(const Entry &other) const = default;
};

/// The output of LIST in the manner of Unix or of DOS, without "." and "..".
QList<Entry> parseList(const QByteArray &listing);
/// The output of MLSD, without the folder itself and its parent.
QList<Entry> parseFactList(const QByteArray &listing);
/// The reply to MLST.
Entry parseFactReply(const QByteArray &reply);
/// A time in the form YYYYMMDDHHMMSS[.sss], which is in UTC, as milliseconds since the epoch.
std::optional<qint64> parseTime(const QByteArray &text);

} // namespace FtpListing
