#include "connection/ftp/FtpConnection.h"

#include "platform/NameEncoding.h"

#include <QElapsedTimer>

#include <algorithm>

using Brackwin::FileInfo;
using FtpListing::Entry;
using enum NameState;

namespace {

constexpr int keptIndexes = 64;
constexpr qint64 indexLifeMsecs = 5000;
/// An index also lives this many times as long as it took to make, for the sake of huge folders.
constexpr int indexLifeFactor = 20;

FileInfo toFileInfo(const Entry &entry)
{
    if (entry.state != File && entry.state != Folder)
        return {};
    return {decodeName(entry.name), entry.state == File ? FileInfo::FileEntry : FileInfo::DirEntry,
            entry.size, entry.msecsSinceEpoch};
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

/// Some servers give a link the facts of what it points to.
void markSpecial(QList<Entry> &facts, const QList<Entry> &lines)
{
    QSet<QByteArray> names;
    for (const Entry &line : lines) {
        if (line.state == Special)
            names.insert(line.name);
    }
    facts.removeIf([&names](const Entry &entry) { return names.contains(entry.name); });
    for (const QByteArray &name : std::as_const(names))
        facts.append({name, Special});
}

} // namespace

FtpConnection::FtpConnection(ConnectionInfo info, SilenceTimer::Duration timeout)
    : m_info(std::move(info))
    , m_root(m_info.getRootFolder())
    , m_session({timeout, [this] { return isStopRequested(); }})
    , m_indexes(keptIndexes)
{}

IConnection::ConnectResult FtpConnection::connect()
{
    disconnect();
    QList<FtpReply> replies;
    const ConnectResult login = m_session.open(m_info, {"CWD " + serverPath({})}, &replies);
    m_hasFoundRoot = !replies.isEmpty() && replies[0].isPositive();
    return finishConnect(login, m_session.errorString());
}

void FtpConnection::disconnect()
{
    m_session.close();
    m_indexes.clear();
    m_hasFoundRoot = false;
}

bool FtpConnection::isConnected()
{
    // connect() has just looked, and to look again would cost a round trip.
    if (std::exchange(m_hasFoundRoot, false))
        return true;
    return m_session.perform({"CWD " + serverPath({})});
}

std::optional<FileInfo> FtpConnection::doFileInfo(const QString &path)
{
    return doFileInfos({path}).first();
}

// Each name is looked up in its listing, and the server is asked about all of them at once.
QList<std::optional<FileInfo>> FtpConnection::doFileInfos(const QStringList &paths)
{
    QList<NameState> states;
    QList<qsizetype> counts;
    QByteArrayList commands;
    for (const QString &path : paths) {
        states.append(listedState(path));
        const QByteArrayList asked = confirmation(path, states.last());
        counts.append(asked.size());
        commands += asked;
    }
    const QList<FtpReply> replies = m_session.run(commands);
    QList<std::optional<FileInfo>> infos;
    qsizetype next = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        infos.append(confirmed(states[i], replies.mid(next, counts[i])));
        next += counts[i];
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!infos[i])
            infos[i] = lookUpAgain(paths[i]);
    }
    return infos;
}

/// Looks a name up again once the server has not borne its listing out.
std::optional<FileInfo> FtpConnection::lookUpAgain(const QString &path)
{
    forgetListingsAbove(path);
    const NameState state = listedState(path);
    // The server follows a link on the way, and would speak of what lies behind it.
    if (state == Stranded || state == Special)
        return FileInfo();
    if (state == Folder && !path.isEmpty() && !m_session.hasFacts())
        return toFileInfo({{}, Folder});
    return confirm(path, state);
}

std::optional<QList<FileInfo>> FtpConnection::doInfoDir(const QString &path)
{
    // What is no folder by the listing needs no other listing when the server bears that out.
    const NameState state = listedState(path);
    if ((state == Free || state == File) && confirm(path, state))
        return std::nullopt;
    auto entries = isListedAs(path, {Folder}) ? takeOrList(path) : std::nullopt;
    if (!entries || (!m_session.hasFacts() && !addDates(path, *entries)))
        return std::nullopt;
    QList<FileInfo> infos;
    std::ranges::transform(*entries, std::back_inserter(infos), toFileInfo);
    return infos;
}

std::unique_ptr<IFileStream> FtpConnection::doOpenRead(const QString &path)
{
    if (!isListedAs(path, {File}))
        return nullptr;
    return m_session.transfer(CurlClient::Download, serverPath(path));
}

// FTP carries no permissions, and has no way to create a file only if its name is free.
std::unique_ptr<IFileStream> FtpConnection::doOpenWrite(const QString &path,
                                                        const WriteOptions &options)
{
    const bool isWritable =
        options.exclusive ? isListedAs(path, {Free}) : isListedAs(path, {Free, File});
    if (!isWritable)
        return nullptr;
    auto stream = m_session.transfer(CurlClient::Upload, serverPath(path));
    record(bool(stream), path, File);
    return stream;
}

bool FtpConnection::doRenameFile(const QString &from, const QString &to)
{
    return renameAtOnce({{from, to}}).first();
}

// Renames go to the server together, and one that takes a name of an earlier one waits for it.
QList<bool> FtpConnection::doRenameFiles(const QList<Rename> &renames)
{
    QList<bool> results;
    QList<Rename> flight;
    QSet<QString> names;
    for (const Rename &rename : renames) {
        if (names.contains(rename.first) || names.contains(rename.second)) {
            results += renameAtOnce(std::exchange(flight, {}));
            names.clear();
        }
        flight.append(rename);
        names << rename.first << rename.second;
    }
    return results + renameAtOnce(flight);
}

// Most servers would replace a file, so the listing alone is not trusted on that: the server is
// asked whether each name is free, and only the free ones are renamed.
QList<bool> FtpConnection::renameAtOnce(const QList<Rename> &renames)
{
    QList<qsizetype> listed;
    QByteArrayList checks;
    for (qsizetype i = 0; i < renames.size(); ++i) {
        const auto &[from, to] = renames[i];
        if (isListedAs(from, {File}) && isListedAs(to, {Free})) {
            listed.append(i);
            checks.append((m_session.hasFacts() ? "MLST " : "MDTM ") + serverPath(to));
        }
    }
    const QList<FtpReply> answers = m_session.run(checks);
    QList<qsizetype> free;
    QByteArrayList commands;
    for (qsizetype k = 0; k < listed.size(); ++k) {
        if (isDenial(answers[k])) {
            const auto &[from, to] = renames[listed[k]];
            free.append(listed[k]);
            commands << "RNFR " + serverPath(from) << "RNTO " + serverPath(to);
        }
    }
    // A refused RNFR makes the server refuse its RNTO too.
    const QList<FtpReply> replies = m_session.run(commands);
    QList<bool> results(renames.size(), false);
    for (qsizetype k = 0; k < free.size(); ++k) {
        const auto &[from, to] = renames[free[k]];
        const bool ok = replies[2 * k + 1].isPositive();
        record(ok, from, Free);
        results[free[k]] = record(ok, to, File);
    }
    return results;
}

bool FtpConnection::doRemoveFile(const QString &path)
{
    return isListedAs(path, {File})
           && record(m_session.perform({"DELE " + serverPath(path)}), path, Free);
}

bool FtpConnection::doMakeDir(const QString &path)
{
    if (!isListedAs(path, {Free})
        || !record(m_session.perform({"MKD " + serverPath(path)}), path, Folder))
        return false;
    // A folder that has just been made is empty, and a listing would only say so.
    auto index = std::make_unique<Index>();
    index->expiry.setRemainingTime(indexLifeMsecs);
    m_indexes.insert(path, index.release());
    return true;
}

bool FtpConnection::doRemoveDir(const QString &path)
{
    // Some servers do not remove the folder that the session is in.
    return isListedAs(path, {Folder})
           && record(m_session.perform({"CWD " + serverPath({}), "RMD " + serverPath(path)}), path,
                     Free);
}

// What the other connection has done is known to the index as if this one had done it.
void FtpConnection::doNoteFileChange(const QString &path, bool exists)
{
    std::ignore = record(true, path, exists ? File : Free);
}

/// Lists the folder and renews its index.
std::optional<FtpConnection::Entries> FtpConnection::list(const QString &folder)
{
    m_indexes.remove(folder);
    QElapsedTimer clock;
    clock.start();
    const auto entries = fetchListing(folder);
    if (!entries || std::ranges::count(*entries, Unknown, &Entry::state) > 0)
        return std::nullopt;

    auto index = std::make_unique<Index>();
    for (const Entry &entry : *entries)
        index->states.insert(decodeName(entry.name), entry.state);
    index->expiry.setRemainingTime(indexLifeMsecs + indexLifeFactor * clock.elapsed());
    index->entries = entries;
    m_indexes.insert(folder, index.release());
    return entries;
}

/// The listing that was made to look names up serves once as the next listing of the folder: any
/// listing tells of an instant before its use, and this connection has changed nothing there since.
std::optional<FtpConnection::Entries> FtpConnection::takeOrList(const QString &folder)
{
    Index *index = m_indexes.object(folder);
    if (index && !index->expiry.hasExpired() && index->entries)
        return std::exchange(index->entries, std::nullopt);
    const auto entries = list(folder);
    if (entries)
        m_indexes.object(folder)->entries.reset();
    else
        forgetListingsAbove(folder);
    return entries;
}

std::optional<FtpConnection::Entries> FtpConnection::fetchListing(const QString &folder)
{
    auto listing = m_session.listAll(serverPath(folder));
    if (!listing)
        return std::nullopt;
    const Entries lines = FtpListing::parseList(*listing);
    if (!m_session.hasFacts())
        return lines;

    listing = m_session.list(serverPath(folder), "MLSD");
    if (!listing)
        return std::nullopt;
    Entries facts = FtpListing::parseFactList(*listing);
    markSpecial(facts, lines);
    return facts;
}

bool FtpConnection::addDates(const QString &folder, Entries &entries)
{
    const QByteArray prefix = "MDTM " + (m_root + Brackwin::joinPath(folder, {})).toUtf8();
    QList<Entry *> files;
    QByteArrayList commands;
    for (Entry &entry : entries) {
        // A file that cannot be asked about stays in the listing, so that its copy is seen to fail.
        if (entry.state == File && FtpSession::isSendable(entry.name)) {
            files.append(&entry);
            commands.append(prefix + entry.name);
        }
    }
    const QList<FtpReply> replies = m_session.run(commands);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto time = FtpListing::parseTime(replies[i].value());
        if (!time)
            return false;
        files[i]->msecsSinceEpoch = *time;
    }
    return true;
}

NameState FtpConnection::listedState(const QString &path)
{
    if (!FtpSession::isSendable(path.toUtf8()))
        return Unknown;
    NameState state = Folder;
    QString folder;
    for (const QString &name : path.split('/', Qt::SkipEmptyParts)) {
        if (state != Folder)
            return Stranded;
        const Index *index = m_indexes.object(folder);
        if ((!index || index->expiry.hasExpired()) && !list(folder))
            return Unknown;
        state = m_indexes.object(folder)->states.value(name, Free);
        folder = Brackwin::joinPath(folder, name);
    }
    return state;
}

bool FtpConnection::isListedAs(const QString &path, std::initializer_list<NameState> states)
{
    if (std::ranges::count(states, listedState(path)) > 0)
        return true;
    forgetListingsAbove(path);
    return std::ranges::count(states, listedState(path)) > 0;
}

/// Brings the indexes in line with a change that was tried, and returns whether it was made.
bool FtpConnection::record(bool succeeded, const QString &path, NameState state)
{
    m_indexes.remove(path);
    if (!succeeded) {
        forgetListingsAbove(path);
    } else if (Index *index = m_indexes.object(getParent(path))) {
        index->states.insert(nameOf(path), state);
        index->entries.reset();
    }
    return succeeded;
}

void FtpConnection::forgetListingsAbove(QString path)
{
    while (!path.isEmpty()) {
        path = getParent(path);
        m_indexes.remove(path);
    }
}

/// The entry as it is now, provided that it is what its listing says.
std::optional<FileInfo> FtpConnection::confirm(const QString &path, NameState state)
{
    return confirmed(state, m_session.run(confirmation(path, state)));
}

/// What asks the server whether the entry is what its listing says. Nothing for what cannot be.
QByteArrayList FtpConnection::confirmation(const QString &path, NameState state) const
{
    const QByteArray name = serverPath(path);
    if (state == Free || state == Stranded) {
        QByteArrayList commands = {"MLST " + name};
        if (!m_session.hasFacts())
            commands = {"MDTM " + name, "CWD " + name};
        // The server says the same when the root has gone since it was listed.
        return commands << "CWD " + serverPath({});
    }
    if (state != File && state != Folder)
        return {};
    if (m_session.hasFacts())
        return {"MLST " + name};
    // After a listing the type is text, and SIZE then gives another figure or none.
    if (state == File)
        return {"TYPE I", "SIZE " + name, "MDTM " + name};
    return {"CWD " + name};
}

std::optional<FileInfo> FtpConnection::confirmed(NameState state, QList<FtpReply> replies) const
{
    if (replies.isEmpty())
        return std::nullopt;
    if (state == Free || state == Stranded) {
        const bool hasRoot = replies.takeLast().isPositive();
        return hasRoot && std::ranges::all_of(replies, isDenial) ? std::optional(FileInfo())
                                                                 : std::nullopt;
    }
    if (m_session.hasFacts()) {
        const Entry entry = FtpListing::parseFactReply(replies[0].text);
        return entry.state == state ? std::optional(toFileInfo(entry)) : std::nullopt;
    }
    if (state == Folder)
        return replies[0].isPositive() ? std::optional(toFileInfo({{}, Folder})) : std::nullopt;
    bool hasSize = false;
    const qint64 size = replies[1].value().toLongLong(&hasSize);
    const auto time = FtpListing::parseTime(replies[2].value());
    return hasSize && time ? std::optional(toFileInfo({{}, File, size, *time})) : std::nullopt;
}

/// Whether the server says "no such file", or what it says in place of that.
bool FtpConnection::isDenial(const FtpReply &reply)
{
    constexpr int fileUnavailable = 550;
    constexpr int badArgument = 501;
    return reply.code == fileUnavailable || reply.code == badArgument;
}

QByteArray FtpConnection::serverPath(const QString &path) const
{
    return (m_root + path).toUtf8();
}
