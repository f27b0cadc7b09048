#pragma once

#include "connection/NameState.h"

#include <QByteArray>
#include <QList>

#include <optional>

/// Reads what FTP servers say about their files.
///
/// Dates are read as if the server's clock showed UTC, which many do not: the connection corrects
/// them once it knows the clock.
namespace FtpListing {

constexpr qint64 secondMsecs = 1000;
constexpr qint64 minuteMsecs = 60 * secondMsecs;
constexpr qint64 dayMsecs = 24 * 60 * minuteMsecs;

struct Entry
{
    QByteArray name;
    /// File, Folder or Special; Unknown for a line that was not understood.
    NameState state = NameState::Unknown;
    qint64 size = 0;
    /// Only facts have a date that is exact, and the same all year round.
    qint64 msecsSinceEpoch = 0;
    /// How much later than the date the entry may have changed: a listing for people gives whole
    /// minutes, or only the day. 0 when the server gave no date that could be read.
    qint64 precision = 0;

    bool hasDate() const { return precision > 0; }
    bool operator==(const Entry &other) const = default;
};

/// The output of LIST in the manner of Unix or of DOS, without "." and "..". A date without a
/// year is taken to be the one nearest to `serverNow`, the present on the server's clock.
QList<Entry> parseList(const QByteArray &listing, qint64 serverNow);
/// The output of MLSD, without the folder itself and its parent.
QList<Entry> parseFactList(const QByteArray &listing);
/// The reply to MLST.
Entry parseFactReply(const QByteArray &reply);
/// A time in the form YYYYMMDDHHMMSS[.sss], as milliseconds since the epoch.
std::optional<qint64> parseTime(const QByteArray &text);
/// How far the server's clock is ahead of UTC, in whole quarters of an hour, as its date of a file
/// that has just been written tells it, with the local time when the writing ended.
qint64 clockOffset(qint64 serverDate, qint64 localEnd);

} // namespace FtpListing
