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

Entry parseListLine(const QByteArray &line)
{
    // Exactly one blank follows the date; any more belong to the name.
    static const QRegularExpression unixStyle(
        R"(^(?<kind>[-a-zA-Z])[-a-zA-Z]{9}\S? +\d+ .*? (?<size>\d+) +)"
        R"((?:[^ \d]+ +\d\d? +(?:\d\d?:\d\d|\d{4})|\d{4}-\d\d-\d\d \d\d:\d\d) (?=.))",
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression dosStyle(
        R"(^\d\d-\d\d-\d{2,4} +\d\d:\d\d(?:[AP]M)? +)"
        R"((?:<(?<kind>DIR)> {1,10}|<(?<link>[A-Z]+)> +|(?<size>\d+) ))");

    // In Latin-1 each byte is one character, so that positions hold for the line too.
    const QString text = QString::fromLatin1(line);
    QRegularExpressionMatch match = unixStyle.match(text);
    if (!match.hasMatch())
        match = dosStyle.match(text);
    if (!match.hasMatch())
        return {};

    const QStringView kind = match.capturedView(u"kind");
    const QByteArray name = line.sliced(match.capturedEnd());
    if (kind == u"d" || kind == u"DIR")
        return {name, NameState::Folder};
    if (kind == u"-" || (kind.isEmpty() && match.hasCaptured(u"size")))
        return {name, NameState::File, match.capturedView(u"size").toLongLong()};
    return {name, NameState::Special};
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
    const auto time = parseTime(facts.value("modify"));
    if (type == "dir" || type == "cdir" || type == "pdir")
        return {type == "dir" ? name : ".", NameState::Folder, 0, time.value_or(0)};
    if (type != "file")
        return {name, type.isEmpty() ? NameState::Unknown : NameState::Special};
    bool hasSize = false;
    const qint64 size = facts.value("size").toLongLong(&hasSize);
    return hasSize && time ? Entry{name, NameState::File, size, *time} : Entry();
}

} // namespace

QList<Entry> parseList(const QByteArray &listing)
{
    QList<Entry> entries;
    for (const QByteArray &line : splitLines(listing)) {
        if (!line.startsWith("total "))
            entries.append(parseListLine(line));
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

} // namespace FtpListing
