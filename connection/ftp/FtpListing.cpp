#include "connection/ftp/FtpListing.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace FtpListing {
namespace {

constexpr QByteArrayView linkArrow(" -> ");

// A line feed alone is part of a name, unless the server ends all its lines that way.
QByteArrayList splitLines(const QByteArray &listing)
{
    const QByteArrayView separator = listing.contains("\r\n") ? "\r\n" : "\n";
    QByteArrayList lines;
    for (qsizetype start = 0, end = 0; start < listing.size(); start = end + separator.size()) {
        end = listing.indexOf(separator, start);
        if (end < 0)
            end = listing.size();
        if (end > start)
            lines.append(listing.sliced(start, end - start));
    }
    return lines;
}

bool isSelfOrParent(const Entry &entry)
{
    return entry.name == "." || entry.name == "..";
}

/// A date of a listing, and how much later than it the time may be.
struct ListedDate
{
    qint64 msecsSinceEpoch = 0;
    qint64 precision = 0;
};

/// The month of a name such as "Feb" or "February", or 0.
int monthNamed(QStringView name)
{
    static const QStringList names = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
    return name.size() >= 3 ? int(names.indexOf(name.first(3).toString().toLower())) + 1 : 0;
}

/// Nothing when the numbers make no date.
std::optional<ListedDate> dateOf(int year, int month, int day, int hour = 0, int minute = 0,
                                 qint64 precision = minuteMsecs)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return ListedDate{QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch(), precision};
}

/// A listing for people shows the time of a recent file and the year of an older one, and a server
/// may show the time of a file that lies ahead. Of the years that the date could be in, the one
/// that puts it nearest to the present is meant.
std::optional<ListedDate> recentDate(int month, int day, int hour, int minute, qint64 serverNow)
{
    const int thisYear = QDateTime::fromMSecsSinceEpoch(serverNow, Qt::UTC).date().year();
    std::optional<ListedDate> nearest;
    for (const int year : {thisYear - 1, thisYear, thisYear + 1}) {
        const auto date = dateOf(year, month, day, hour, minute);
        const auto distance = [serverNow](const ListedDate &candidate) {
            return qAbs(candidate.msecsSinceEpoch - serverNow);
        };
        if (date && (!nearest || distance(*date) < distance(*nearest)))
            nearest = date;
    }
    return nearest;
}

std::optional<ListedDate> unixDate(const QRegularExpressionMatch &match, qint64 serverNow)
{
    const auto number = [&match](QStringView group) { return match.capturedView(group).toInt(); };
    if (match.hasCaptured(u"isoYear")) {
        return dateOf(number(u"isoYear"), number(u"isoMonth"), number(u"isoDay"),
                      number(u"isoHour"), number(u"isoMinute"));
    }
    const int month = monthNamed(match.capturedView(u"month"));
    if (month == 0)
        return std::nullopt;
    if (match.hasCaptured(u"year"))
        return dateOf(number(u"year"), month, number(u"day"), 0, 0, dayMsecs);
    return recentDate(month, number(u"day"), number(u"hour"), number(u"minute"), serverNow);
}

std::optional<ListedDate> dosDate(const QRegularExpressionMatch &match)
{
    const auto number = [&match](QStringView group) { return match.capturedView(group).toInt(); };
    // Some servers write the years since 1900, and the short form means the years around 2000.
    constexpr int pivot = 70;
    int year = number(u"year");
    if (match.capturedLength(u"year") == 2)
        year += year < pivot ? 2000 : 1900;
    else if (match.capturedLength(u"year") == 3)
        year += 1900;
    int hour = number(u"hour");
    const QStringView half = match.capturedView(u"half");
    if (!half.isEmpty() && (hour < 1 || hour > 12))
        return std::nullopt;
    if (!half.isEmpty())
        hour = hour % 12 + (half == u"PM" ? 12 : 0);
    return dateOf(year, number(u"month"), number(u"day"), hour, number(u"minute"));
}

Entry parseListLine(const QByteArray &line, qint64 serverNow)
{
    // Exactly one blank follows the date; any more belong to the name.
    static const QRegularExpression unixStyle(
        R"(^(?<kind>[-a-zA-Z])[-a-zA-Z]{9}\S? +\d+ .*? (?<size>\d+) +)"
        R"((?:(?<month>[^ \d]+) +(?<day>\d\d?) +)"
        R"((?:(?<hour>\d\d?):(?<minute>\d\d)|(?<year>\d{4}))|)"
        R"((?<isoYear>\d{4})-(?<isoMonth>\d\d)-(?<isoDay>\d\d) )"
        R"((?<isoHour>\d\d):(?<isoMinute>\d\d)) (?=.))",
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression dosStyle(
        R"(^(?<month>\d\d)-(?<day>\d\d)-(?<year>\d{2,4}) +)"
        R"((?<hour>\d\d):(?<minute>\d\d)(?<half>[AP]M)? +)"
        R"((?:<(?<kind>DIR)> {1,10}|<(?<link>[A-Z]+)> +|(?<size>\d+) ))");

    // In Latin-1 each byte is one character, so that positions hold for the line too.
    const QString text = QString::fromLatin1(line);
    QRegularExpressionMatch match = unixStyle.match(text);
    std::optional<ListedDate> date;
    if (match.hasMatch()) {
        date = unixDate(match, serverNow);
    } else {
        match = dosStyle.match(text);
        if (!match.hasMatch())
            return {};
        date = dosDate(match);
    }

    const QStringView kind = match.capturedView(u"kind");
    Entry entry{line.sliced(match.capturedEnd()), NameState::Special};
    if (kind == u"d" || kind == u"DIR") {
        entry.state = NameState::Folder;
    } else if (kind == u"-" || (kind.isEmpty() && match.hasCaptured(u"size"))) {
        entry.state = NameState::File;
        entry.size = match.capturedView(u"size").toLongLong();
    }
    if (date && entry.state != NameState::Special) {
        entry.msecsSinceEpoch = date->msecsSinceEpoch;
        entry.precision = date->precision;
    }
    return entry;
}

/// "a -> b -> c" is the link "a" or the link "a -> b", so both count as one unless they are listed.
void resolveLinkNames(QList<Entry> &entries)
{
    QSet<QByteArray> names;
    for (const Entry &entry : std::as_const(entries))
        names.insert(entry.name);

    QList<Entry> links;
    for (const Entry &entry : std::as_const(entries)) {
        qsizetype arrow = 0;
        while (entry.state == NameState::Special
               && (arrow = entry.name.indexOf(linkArrow, arrow + 1)) > 0) {
            if (!names.contains(entry.name.first(arrow)))
                links.append({entry.name.first(arrow), NameState::Special});
        }
    }
    entries.removeIf([](const Entry &entry) {
        return entry.state == NameState::Special && entry.name.contains(linkArrow);
    });
    entries += links;
}

/// A line such as "type=file;size=3;modify=20200203040506; name".
Entry parseFacts(const QByteArray &line)
{
    const qsizetype end = line.indexOf("; ");
    if (end < 0)
        return {};
    QHash<QByteArray, QByteArray> facts;
    for (const QByteArray &fact : line.first(end).toLower().split(';')) {
        const qsizetype equals = fact.indexOf('=');
        facts.insert(fact.left(equals), fact.mid(equals + 1));
    }

    const QByteArray name = line.sliced(end + 2);
    const QByteArray type = facts.value("type");
    const QByteArray modified = facts.value("modify");
    const auto time = parseTime(modified);
    const qint64 precision = !time ? 0 : modified.contains('.') ? 1 : secondMsecs;
    if (type == "dir" || type == "cdir" || type == "pdir")
        return {type == "dir" ? name : ".", NameState::Folder, 0, time.value_or(0), precision};
    if (type != "file")
        return {name, type.isEmpty() ? NameState::Unknown : NameState::Special};
    bool hasSize = false;
    const qint64 size = facts.value("size").toLongLong(&hasSize);
    return hasSize && time ? Entry{name, NameState::File, size, *time, precision} : Entry();
}

} // namespace

QList<Entry> parseList(const QByteArray &listing, qint64 serverNow)
{
    QList<Entry> entries;
    for (const QByteArray &line : splitLines(listing)) {
        if (!line.startsWith("total "))
            entries.append(parseListLine(line, serverNow));
    }
    entries.removeIf(isSelfOrParent);
    resolveLinkNames(entries);
    return entries;
}

QList<Entry> parseFactList(const QByteArray &listing)
{
    QList<Entry> entries;
    for (const QByteArray &line : splitLines(listing))
        entries.append(parseFacts(line));
    // Every entry ends its line, so this listing was cut off.
    if (!entries.isEmpty() && !listing.endsWith('\n'))
        entries.last() = {};
    entries.removeIf(isSelfOrParent);
    return entries;
}

Entry parseFactReply(const QByteArray &reply)
{
    for (const QByteArray &line : splitLines(reply)) {
        if (line.startsWith(' '))
            return parseFacts(line.sliced(1));
    }
    return {};
}

std::optional<qint64> parseTime(const QByteArray &text)
{
    static const QRegularExpression form(R"(^(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(?:\.(\d+))?$)");
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text));
    const auto field = [&match](int index) { return match.capturedView(index).toInt(); };
    const QDate date(field(1), field(2), field(3));
    const QTime time(field(4), field(5), field(6),
                     match.captured(7).leftJustified(3, '0', true).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

qint64 clockOffset(qint64 serverDate, qint64 localEnd)
{
    constexpr qint64 quarterHour = 15 * minuteMsecs;
    const qint64 ahead = serverDate - localEnd;
    return (ahead >= 0 ? ahead + quarterHour / 2 : ahead - quarterHour / 2) / quarterHour
           * quarterHour;
}

} // namespace FtpListing
