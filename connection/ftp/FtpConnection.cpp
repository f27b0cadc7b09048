#include "connection/ftp/FtpConnection.h"

#include "connection/ftp/KnownServers.h"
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

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

/// How far the clock of each server is ahead of UTC, as the latest connection to it learned.
KnownServers<qint64> &knownClocks()
{
    static KnownServers<qint64> clocks;
    return clocks;
}

/// The letters and digits of a name, which a server that changes a name it cannot store keeps.
QString skeleton(const QString &name)
{
    QString letters;
    for (const QChar character : name) {
        if (character.isLetterOrNumber())
            letters.append(character.toLower());
    }
    return letters;
}

/// The reply to the command that starts with the word, when there was one.
std::optional<FtpReply> replyTo(const QByteArrayList &commands, const QList<FtpReply> &replies,
                                QByteArrayView word)
{
    for (qsizetype i = 0; i < commands.size() && i < replies.size(); ++i) {
        if (commands[i].startsWith(word))
            return replies[i];
    }
    return std::nullopt;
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
    // The clock is learned again, as the server may have another zone than last time, or be
    // another server.
    m_hasLearnedClock = false;
    m_canLearnClock = true;
    m_uploads.clear();
    m_datePrecision = 0;
    m_hasGivenUndatedFile = false;
    m_clockOffset = knownClocks().value(serverKey(), 0);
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

bool FtpConnection::areDatesReliable() const
{
    return m_hasLearnedClock && !m_hasGivenUndatedFile;
}

bool FtpConnection::learnClock(const QString &scratchPath)
{
    if (m_hasLearnedClock || !m_canLearnClock)
        return m_hasLearnedClock;
    // An empty location has no date that could be compared, and its first file tells the clock.
    if (const Index *root = m_indexes.object({});
        root && !root->expiry.hasExpired() && root->states.isEmpty())
        return false;
    std::ignore = openWrite(scratchPath)->close();
    std::ignore = removeFile(scratchPath);
    return m_hasLearnedClock;
}

void FtpConnection::noteWriteTime(const QString &path, qint64 size, qint64 writtenMsecs)
{
    m_uploads.insert(path, {size, writtenMsecs});
    if (const Entry *entry = listedEntry(path))
        learnClockFrom(path, *entry);
}

std::optional<qint64> FtpConnection::datePrecision() const
{
    if (m_hasGivenUndatedFile)
        return std::nullopt;
    return m_datePrecision;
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

// Each name is looked up in its listing, and the server is asked about all of them together.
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
        infos.append(confirmed(paths[i], states[i], commands.mid(next, counts[i]),
                               replies.mid(next, counts[i])));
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
    const bool needsDates = !m_session.hasFacts() && m_session.hasDates();
    if (!entries || (needsDates && !addDates(path, *entries)))
        return std::nullopt;
    QList<FileInfo> infos;
    for (const Entry &entry : std::as_const(*entries))
        infos.append(toFileInfo(entry));
    return infos;
}

std::unique_ptr<IFileStream> FtpConnection::doOpenRead(const QString &path)
{
    if (!isListedAs(path, {File}))
        return nullptr;
    auto stream = m_session.transfer(CurlClient::Download, serverPath(path));
    if (!stream)
        setFailureReason(m_session.transferError());
    return stream;
}

// FTP carries no permissions, and has no way to create a file only if its name is free.
std::unique_ptr<IFileStream> FtpConnection::doOpenWrite(const QString &path,
                                                        const WriteOptions &options)
{
    const bool isWritable =
        options.exclusive ? isListedAs(path, {Free}) : isListedAs(path, {Free, File});
    if (!isWritable)
        return nullptr;
    auto stream = m_session.transfer(
        CurlClient::Upload, serverPath(path),
        [this, path](qint64 size, qint64 end) { return arrival(path, size, end); });
    if (!stream)
        setFailureReason(m_session.transferError());
    record(bool(stream), path, File);
    return stream;
}

bool FtpConnection::doRenameFile(const QString &from, const QString &to)
{
    return renamePipelined({{from, to}}).first();
}

// Renames go to the server together, and one that takes a name of an earlier one waits for it.
QList<bool> FtpConnection::doRenameFiles(const QList<Rename> &renames)
{
    QList<bool> results;
    QList<Rename> flight;
    QSet<QString> names;
    for (const Rename &rename : renames) {
        if (names.contains(rename.first) || names.contains(rename.second)) {
            results += renamePipelined(std::exchange(flight, {}));
            names.clear();
        }
        flight.append(rename);
        names << rename.first << rename.second;
    }
    return results + renamePipelined(flight);
}

// Most servers would replace a file, so the listing alone is not trusted on that: the server is
// asked whether each name is free, and only the free ones are renamed. Each is looked for under its
// new name in the same flight, as some servers store a name that they cannot keep as another one.
QList<bool> FtpConnection::renamePipelined(const QList<Rename> &renames)
{
    QList<qsizetype> listed;
    QList<std::optional<States>> before;
    QByteArrayList checks;
    const bool canAsk = !fileQuestion({}).isEmpty();
    for (qsizetype i = 0; i < renames.size(); ++i) {
        const auto &[from, to] = renames[i];
        if (isListedAs(from, {File}) && isListedAs(to, {Free})) {
            listed.append(i);
            before.append(statesOf(getParent(to)));
            if (canAsk)
                checks.append(fileQuestion(to));
        }
    }
    const QList<FtpReply> answers = ask(checks);
    QList<qsizetype> free;
    QList<std::optional<States>> freeBefore;
    QByteArrayList commands;
    for (qsizetype k = 0; k < listed.size(); ++k) {
        if (!canAsk || isDenial(answers[k])) {
            const auto &[from, to] = renames[listed[k]];
            free.append(listed[k]);
            freeBefore.append(before[k]);
            commands << "RNFR " + serverPath(from) << "RNTO " + serverPath(to);
            if (canAsk)
                commands << fileQuestion(to);
        } else if (noteRefusal(answers[k])) {
            setFailureReason("There is a file under the name.");
        }
    }
    // A refused RNFR makes the server refuse its RNTO too.
    const QList<FtpReply> replies = ask(commands);
    const qsizetype step = canAsk ? 3 : 2;
    QList<bool> results(renames.size(), false);
    for (qsizetype k = 0; k < free.size(); ++k) {
        const auto &[from, to] = renames[free[k]];
        // A refused RNFR says more than its RNTO, which the server then refuses too.
        const FtpReply &source = replies[step * k];
        const FtpReply &target = replies[step * k + 1];
        const bool isRenamed =
            noteRefusal(source.code / 100 == 3 ? target : source) && target.isPositive();
        const bool isThere = !canAsk || isFileThere(replies[step * k + 2]);
        const Entry *entry = listedEntry(from);
        const std::optional<Entry> moved = entry ? std::optional(*entry) : std::nullopt;
        const auto upload = m_uploads.constFind(from);
        std::optional<qint64> size = moved ? std::optional(moved->size) : std::nullopt;
        if (upload != m_uploads.cend())
            size = upload->size;
        if (isRenamed && upload != m_uploads.cend())
            m_uploads.insert(to, m_uploads.take(from));
        record(isRenamed, from, Free);
        results[free[k]] = record(isRenamed && isThere, to, File);
        if (isRenamed && !isThere) {
            setFailureReason("The server has stored the file under another name.");
            undoStray(to, File, freeBefore[k], size, from);
        } else if (isRenamed && moved)
            recordListing(to, *moved);
    }
    return results;
}

/// Undoes what the server has made in place of the path under another name, where it is clear
/// which entry that is: one that was not in the folder before, of the kind that was made, of the
/// size if it is known, and with the letters and digits of the path's name. A file goes back to
/// the name that it had, so that a failed rename loses nothing; a folder, which is new and empty,
/// is removed. Nothing else is touched, nor is anything where the folder had not been listed.
///
/// What is not undone leaves the names astray, and the failure reason tells where they are.
void FtpConnection::undoStray(const QString &path, NameState state,
                              const std::optional<States> &before, std::optional<qint64> size,
                              const QString &origin)
{
    const QString folder = getParent(path);
    const QString letters = skeleton(nameOf(path));
    const auto entries = before && !letters.isEmpty() ? list(folder) : std::nullopt;
    QStringList strays;
    for (const Entry &entry : entries.value_or(Entries())) {
        const QString name = decodeName(entry.name);
        if (entry.state == state && before->value(name, Free) == Free && skeleton(name) == letters
            && (!size || entry.size == *size))
            strays.append(Brackwin::joinPath(folder, name));
    }
    const QString made = (state == Folder ? "made the folder /" : "stored /") + path;
    const QStringList names = state == Folder ? QStringList{path} : QStringList{path, origin};
    if (strays.size() != 1) {
        noteStray(names, "The server has " + made + " under another name, which was not found.");
        return;
    }
    const QByteArray stray = serverPath(strays[0]);
    const QList<FtpReply> replies =
        state == Folder ? m_session.run({"RMD " + stray})
                        : m_session.run({"RNFR " + stray, "RNTO " + serverPath(origin)});
    // A refused RNFR says more than its RNTO, which the server then refuses too.
    const FtpReply &told = replies[0].code / 100 == 3 ? replies.last() : replies[0];
    const bool isUndone = told.isPositive() && replies.last().isPositive();
    record(isUndone, strays[0], Free);
    if (state == File)
        record(isUndone, origin, File);
    if (!isUndone) {
        const QString undo = state == Folder ? "remove it" : "move it back to /" + origin;
        const QString answer =
            told.code == 0 ? "the connection was lost" : QString::fromUtf8(told.text.trimmed());
        noteStray(names + strays, QString("The server has %1 as /%2, and could not %3: %4")
                                      .arg(made, strays[0], undo, answer));
    }
}

bool FtpConnection::doRemoveFile(const QString &path)
{
    return isListedAs(path, {File})
           && record(noteRefusal(m_session.run({"DELE " + serverPath(path)}).first()), path, Free);
}

// The folder is looked for in the same flight, as some servers store a name that they cannot keep
// as another one.
bool FtpConnection::doMakeDir(const QString &path)
{
    if (!isListedAs(path, {Free}))
        return false;
    const auto before = statesOf(getParent(path));
    const QByteArray name = serverPath(path);
    const bool hasFacts = m_session.hasFacts();
    const QList<FtpReply> replies =
        m_session.run({"MKD " + name, (hasFacts ? "MLST " : "CWD ") + name});
    const bool isMade = noteRefusal(replies[0]);
    const bool isThere = hasFacts ? FtpListing::parseFactReply(replies[1].text).state == Folder
                                  : replies[1].isPositive();
    if (isMade && !isThere) {
        setFailureReason("The server has made the folder under another name.");
        undoStray(path, Folder, before, std::nullopt, {});
    }
    if (!record(isMade && isThere, path, Folder))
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
           && record(
               noteRefusal(
                   m_session.run({"CWD " + serverPath({}), "RMD " + serverPath(path)}).last()),
               path, Free);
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
    for (const Entry &entry : *entries) {
        const QString name = decodeName(entry.name);
        index->states.insert(name, entry.state);
        index->listed.insert(name, entry);
        if (!m_uploads.isEmpty())
            learnClockFrom(Brackwin::joinPath(folder, name), entry);
    }
    index->expiry.setRemainingTime(indexLifeMsecs + indexLifeFactor * clock.elapsed());
    index->isFresh = true;
    m_indexes.insert(folder, index.release());
    return entries;
}

/// The listing that was made to look names up serves once as the next listing of the folder: any
/// listing tells of an instant before its use, and this connection has changed nothing there since.
std::optional<FtpConnection::Entries> FtpConnection::takeOrList(const QString &folder)
{
    Index *index = m_indexes.object(folder);
    if (index && !index->expiry.hasExpired() && std::exchange(index->isFresh, false))
        return index->listed.values();
    const auto entries = list(folder);
    if (entries)
        m_indexes.object(folder)->isFresh = false;
    else
        forgetListingsAbove(folder);
    return entries;
}

std::optional<FtpConnection::Entries> FtpConnection::fetchListing(const QString &folder)
{
    auto listing = m_session.listAll(serverPath(folder));
    if (!listing)
        return std::nullopt;
    const Entries lines = FtpListing::parseList(*listing, serverNow());
    if (!m_session.hasFacts())
        return lines;

    listing = m_session.list(serverPath(folder), "MLSD");
    if (!listing)
        return std::nullopt;
    Entries facts = FtpListing::parseFactList(*listing);
    markSpecial(facts, lines);
    return facts;
}

// A file whose date the server will not tell keeps the date of the listing, and a server that tells
// none is asked no more.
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
    qsizetype refusals = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (replies[i].code == 0)
            return false;
        if (const auto time = FtpListing::parseTime(replies[i].value())) {
            files[i]->msecsSinceEpoch = *time;
            files[i]->precision = FtpListing::secondMsecs;
        } else {
            ++refusals;
        }
    }
    // One refusal could be for a file that has just gone.
    if ((refusals > 1 && refusals == files.size())
        || (refusals > 0 && FtpSession::isUnknownCommand(replies[0])))
        m_session.forgoDates();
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

// What is there otherwise is the reason why the call that asks fails.
bool FtpConnection::isListedAs(const QString &path, std::initializer_list<NameState> states)
{
    if (std::ranges::count(states, listedState(path)) > 0)
        return true;
    forgetListingsAbove(path);
    const NameState state = listedState(path);
    if (std::ranges::count(states, state) > 0)
        return true;
    static const QHash<NameState, QString> reasons = {
        {Unknown, "The server did not list the folder."},
        {Stranded, "The folder is not there."},
        {Free, "There is nothing under the name."},
        {File, "There is a file under the name."},
        {Folder, "There is a folder under the name."},
        {Special, "There is a link or a special file under the name."},
    };
    setFailureReason(reasons.value(state));
    return false;
}

const Entry *FtpConnection::listedEntry(const QString &path) const
{
    const Index *index = m_indexes.object(getParent(path));
    const auto entry =
        index ? index->listed.constFind(nameOf(path)) : QHash<QString, Entry>::const_iterator();
    return index && entry != index->listed.cend() ? &*entry : nullptr;
}

std::optional<FtpConnection::States> FtpConnection::statesOf(const QString &folder) const
{
    const Index *index = m_indexes.object(folder);
    return index ? std::optional(index->states) : std::nullopt;
}

/// Brings the indexes in line with a change that was tried, and returns whether it was made.
bool FtpConnection::record(bool succeeded, const QString &path, NameState state)
{
    m_indexes.remove(path);
    if (state == Free)
        m_uploads.remove(path);
    if (!succeeded) {
        forgetListingsAbove(path);
    } else if (Index *index = m_indexes.object(getParent(path))) {
        index->states.insert(nameOf(path), state);
        index->listed.remove(nameOf(path));
        index->isFresh = false;
    }
    return succeeded;
}

/// Keeps what a listing would now say of a file that this connection has just written or renamed.
void FtpConnection::recordListing(const QString &path, const Entry &entry)
{
    if (Index *index = m_indexes.object(getParent(path)))
        index->listed.insert(nameOf(path), {nameOf(path).toUtf8(), File, entry.size,
                                            entry.msecsSinceEpoch, entry.precision});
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
    const QByteArrayList commands = confirmation(path, state);
    return confirmed(path, state, commands, m_session.run(commands));
}

/// What asks the server whether the entry is what its listing says. Nothing for what cannot be.
QByteArrayList FtpConnection::confirmation(const QString &path, NameState state) const
{
    const QByteArray name = serverPath(path);
    if (state == Free || state == Stranded) {
        QByteArrayList commands = {"MLST " + name};
        if (!m_session.hasFacts()) {
            const QByteArray question = fileQuestion(path);
            commands = {"CWD " + name};
            if (question.startsWith("SIZE"))
                commands = QByteArrayList{"TYPE I", question} + commands;
            else if (!question.isEmpty())
                commands.prepend(question);
        }
        // The server says the same when the root has gone since it was listed.
        return commands << "CWD " + serverPath({});
    }
    if (state != File && state != Folder)
        return {};
    if (m_session.hasFacts())
        return {"MLST " + name};
    if (state == Folder)
        return {"CWD " + name};
    // After a listing the type is text, and SIZE then gives another figure or none.
    QByteArrayList commands;
    if (m_session.hasSizes())
        commands << "TYPE I"
                 << "SIZE " + name;
    if (m_session.hasDates())
        commands << "MDTM " + name;
    // A server that has neither is taken at the word of its listing, which is a few seconds old.
    return commands.isEmpty() ? QByteArrayList{"NOOP"} : commands;
}

std::optional<FileInfo> FtpConnection::confirmed(const QString &path, NameState state,
                                                 const QByteArrayList &commands,
                                                 QList<FtpReply> replies)
{
    if (replies.isEmpty())
        return std::nullopt;
    if (state == Free || state == Stranded) {
        const bool hasRoot = replies.takeLast().isPositive();
        if (commands.first() == "TYPE I")
            replies.removeFirst();
        return hasRoot && std::ranges::all_of(replies, isDenial) ? std::optional(FileInfo())
                                                                 : std::nullopt;
    }
    if (m_session.hasFacts()) {
        const Entry entry = FtpListing::parseFactReply(replies[0].text);
        return entry.state == state ? std::optional(toFileInfo(entry)) : std::nullopt;
    }
    if (state == Folder)
        return replies[0].isPositive() ? std::optional(toFileInfo({{}, Folder})) : std::nullopt;
    return confirmedFile(path, commands, replies);
}

/// What the server says of a file, with what its listing said where it does not tell. A listing
/// that no longer agrees is no longer of use.
std::optional<FileInfo> FtpConnection::confirmedFile(const QString &path,
                                                     const QByteArrayList &commands,
                                                     const QList<FtpReply> &replies)
{
    if (std::ranges::any_of(replies, [](const FtpReply &reply) { return reply.code == 0; }))
        return std::nullopt;
    const Entry *listed = listedEntry(path);
    std::optional<qint64> size = listed ? std::optional(listed->size) : std::nullopt;
    if (const auto reply = replyTo(commands, replies, "SIZE ")) {
        bool hasSize = false;
        const qint64 told = reply->value().toLongLong(&hasSize);
        if (FtpSession::isUnknownCommand(*reply))
            m_session.forgoSizes();
        else if (!hasSize)
            return std::nullopt;
        else if (listed && listed->size != told)
            listed = nullptr;
        if (hasSize)
            size = told;
    }
    if (!size)
        return std::nullopt;
    // A server may refuse to tell the date of a file that is there, and then does so each time.
    if (const auto reply = replyTo(commands, replies, "MDTM ")) {
        if (const auto time = FtpListing::parseTime(reply->value()))
            return toFileInfo({{}, File, *size, *time, FtpListing::secondMsecs});
        if (FtpSession::isUnknownCommand(*reply))
            m_session.forgoDates();
    }
    if (!listed)
        return std::nullopt;
    return toFileInfo({{}, File, *size, listed->msecsSinceEpoch, listed->precision});
}

/// A command that asks whether a file is under the path, or nothing where the server has none.
QByteArray FtpConnection::fileQuestion(const QString &path) const
{
    const QByteArray name = serverPath(path);
    if (m_session.hasFacts())
        return "MLST " + name;
    if (m_session.hasSizes())
        return "SIZE " + name;
    return m_session.hasDates() ? "MDTM " + name : QByteArray();
}

/// Whether the reply to fileQuestion() tells of a file.
bool FtpConnection::isFileThere(const FtpReply &reply) const
{
    if (m_session.hasFacts())
        return FtpListing::parseFactReply(reply.text).state == File;
    return reply.isPositive();
}

/// Runs the commands, of which any that asks for a size does so in binary mode.
QList<FtpReply> FtpConnection::ask(QByteArrayList commands)
{
    const bool asksSizes = std::ranges::any_of(
        commands, [](const QByteArray &command) { return command.startsWith("SIZE "); });
    if (!asksSizes)
        return m_session.run(commands);
    commands.prepend("TYPE I");
    QList<FtpReply> replies = m_session.run(commands);
    replies.removeFirst();
    return replies;
}

// Only the end of its connection marks the end of an upload, so a server also confirms one that was
// cut off on the way. One that refuses to tell the size has to be taken at its word, but one that
// has no file under the name has stored it elsewhere or not at all. The date is asked in the same
// request, as the copy would otherwise need another after its rename; it is the date that a
// listing of this server would give. It tells the server's clock, too.
FtpFileStream::Arrival FtpConnection::arrival(const QString &path, qint64 size, qint64 endMsecs)
{
    const QByteArray name = serverPath(path);
    if (m_session.hasFacts()) {
        const Entry entry = FtpListing::parseFactReply(m_session.run({"MLST " + name})[0].text);
        if (entry.state == File && entry.size == size) {
            setClock(FtpListing::clockOffset(entry.msecsSinceEpoch, endMsecs));
            recordListing(path, entry);
            return {true, toFileInfo(entry)};
        }
    }
    QByteArrayList commands;
    if (m_session.hasSizes())
        commands << "SIZE " + name;
    if (m_session.hasDates() && !m_session.hasFacts())
        commands << "MDTM " + name;
    const QList<FtpReply> replies = m_session.run(commands);
    if (const auto reply = replyTo(commands, replies, "SIZE ")) {
        if (reply->code == 0)
            return {false, std::nullopt, "The connection to the server was lost."};
        if (isDenial(*reply))
            return {false, std::nullopt, "The server did not keep the file under its name."};
        if (FtpSession::isUnknownCommand(*reply))
            m_session.forgoSizes();
        else if (reply->isPositive() && reply->value().toLongLong() != size)
            return {false, std::nullopt, "The server did not get the whole file."};
    }
    if (const auto reply = replyTo(commands, replies, "MDTM ")) {
        if (const auto time = FtpListing::parseTime(reply->value())) {
            const Entry entry{name, File, size, *time, FtpListing::secondMsecs};
            setClock(FtpListing::clockOffset(*time, endMsecs));
            recordListing(path, entry);
            return {true, toFileInfo(entry)};
        }
        if (FtpSession::isUnknownCommand(*reply))
            m_session.forgoDates();
    }
    if (m_hasLearnedClock || !m_canLearnClock)
        return {true, std::nullopt};
    // Only the listing tells the date, and the first file tells the clock from it.
    m_uploads.insert(path, {size, endMsecs});
    std::ignore = list(getParent(path));
    const Entry *entry = listedEntry(path);
    if (entry && !entry->hasDate())
        m_canLearnClock = false;
    if (!m_hasLearnedClock || !entry || entry->size != size)
        return {true, std::nullopt};
    return {true, toFileInfo(*entry)};
}

/// Whether the reply is positive. What the server said otherwise is the reason of the failure.
bool FtpConnection::noteRefusal(const FtpReply &reply)
{
    if (reply.code == 0)
        setFailureReason("The connection to the server was lost.");
    else if (!reply.isPositive())
        setFailureReason(QString::fromUtf8(reply.reason()));
    return reply.isPositive();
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

/// The entry with the date on the local clock. Without facts, a folder has no date that a lookup
/// could give as well.
FileInfo FtpConnection::toFileInfo(const Entry &entry)
{
    if (entry.state != File && entry.state != Folder)
        return {};
    const bool isFile = entry.state == File;
    if (isFile && entry.hasDate())
        m_datePrecision = std::max(m_datePrecision, entry.precision);
    m_hasGivenUndatedFile |= isFile && !entry.hasDate();
    const bool hasDate = entry.hasDate() && (isFile || m_session.hasFacts());
    return {decodeName(entry.name), isFile ? FileInfo::FileEntry : FileInfo::DirEntry, entry.size,
            hasDate ? entry.msecsSinceEpoch - m_clockOffset : 0};
}

/// Learns the clock from a listing's entry for a file that this connection has written.
void FtpConnection::learnClockFrom(const QString &path, const Entry &entry)
{
    const auto upload = m_uploads.constFind(path);
    if (upload == m_uploads.cend() || entry.state != File || entry.size != upload->size
        || !entry.hasDate() || entry.precision > FtpListing::minuteMsecs)
        return;
    setClock(FtpListing::clockOffset(entry.msecsSinceEpoch, upload->endMsecs));
}

void FtpConnection::setClock(qint64 offset)
{
    m_clockOffset = offset;
    m_hasLearnedClock = true;
    m_uploads.clear();
    knownClocks().insert(serverKey(), offset);
}

qint64 FtpConnection::serverNow() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_clockOffset;
}

QString FtpConnection::serverKey() const
{
    return KnownServers<qint64>::keyOf(m_info);
}
