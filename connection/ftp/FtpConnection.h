#pragma once

#include "connection/ftp/FtpListing.h"
#include "connection/ftp/FtpSession.h"

#include <QCache>
#include <QDeadlineTimer>

/// A folder on an FTP server.
///
/// FTP has one refusal for "absent" and for "failed", and only LIST is sure to show a link as a
/// link. So what a name is comes from a recent listing of its folder, and the server is asked to
/// bear that out; when it does not, the folder is listed again. Sizes and dates are kept only for
/// the next listing of the folder, while the names still hold and nothing has changed there.
///
/// A server without MLSD has no exact dates for folders; they all have the epoch's. One without
/// MDTM has the dates of its listings, to the minute or to the day, and one whose listings give no
/// dates that can be read has the epoch's for files too.
///
/// Many servers give the dates of their own time zone. A connection learns how far the server's
/// clock is ahead of UTC from each file that it writes, by the server's date for it and the local
/// time when it was written, and takes that from every date. Until the first such file, it assumes
/// what the last connection to the same server learned, or UTC.
class FtpConnection : public IConnection
{
public:
    explicit FtpConnection(ConnectionInfo info,
                           SilenceTimer::Duration timeout = SilenceTimer::defaultLimit);

    ConnectResult connect() override;
    void disconnect() override;
    bool isConnected() override;
    int transferLimit() const override { return serverTransfers; }

    /// Dates are reliable only once this connection has learned the server's clock since it
    /// connected. Until then, a date can be hours off, and its file is not to be taken for newer or
    /// older than one of a similar date.
    bool areDatesReliable() const override;
    /// A second where the server gives exact dates, a minute or a day where only its listings do.
    std::optional<qint64> datePrecision() const override;
    /// Writes nothing where the clock is known, the server's listings give no dates to learn it
    /// from, or the root has just been listed empty.
    [[nodiscard]] bool learnClock(const QString &scratchPath) override;
    void noteWriteTime(const QString &path, qint64 size, qint64 writtenMsecs) override;
    /// How far the server's clock is taken to be ahead of UTC.
    qint64 serverClockOffset() const { return m_clockOffset; }

protected:
    std::optional<FileInfo> doFileInfo(const QString &path) override;
    QList<std::optional<FileInfo>> doFileInfos(const QStringList &paths) override;
    std::optional<QList<FileInfo>> doInfoDir(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenRead(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenWrite(const QString &path,
                                             const WriteOptions &options) override;
    bool doRenameFile(const QString &from, const QString &to) override;
    QList<bool> doRenameFiles(const QList<Rename> &renames) override;
    bool doRemoveFile(const QString &path) override;
    bool doMakeDir(const QString &path) override;
    bool doRemoveDir(const QString &path) override;
    void doNoteFileChange(const QString &path, bool exists) override;

private:
    using Entry = FtpListing::Entry;
    using Entries = QList<Entry>;
    using States = QHash<QString, NameState>;
    struct Index
    {
        States states;
        /// What the listing that made the index said of each name that has not changed since.
        QHash<QString, Entry> listed;
        QDeadlineTimer expiry;
        /// Whether the listing can still be handed out whole, which it is only once.
        bool isFresh = false;
    };
    /// A file that this connection has written, whose date is still to tell the server's clock.
    struct Upload
    {
        qint64 size = 0;
        qint64 endMsecs = 0;
    };

    std::optional<Entries> list(const QString &folder);
    std::optional<Entries> takeOrList(const QString &folder);
    std::optional<Entries> fetchListing(const QString &folder);
    bool addDates(const QString &folder, Entries &entries);

    NameState listedState(const QString &path);
    bool isListedAs(const QString &path, std::initializer_list<NameState> states);
    const Entry *listedEntry(const QString &path) const;
    std::optional<States> statesOf(const QString &folder) const;
    bool record(bool succeeded, const QString &path, NameState state);
    void recordListing(const QString &path, const Entry &entry);
    void forgetListingsAbove(QString path);

    std::optional<FileInfo> lookUpAgain(const QString &path);
    std::optional<FileInfo> confirm(const QString &path, NameState state);
    QByteArrayList confirmation(const QString &path, NameState state) const;
    std::optional<FileInfo> confirmed(const QString &path, NameState state,
                                      const QByteArrayList &commands, QList<FtpReply> replies);
    std::optional<FileInfo> confirmedFile(const QString &path, const QByteArrayList &commands,
                                          const QList<FtpReply> &replies);
    QByteArray fileQuestion(const QString &path) const;
    bool isFileThere(const FtpReply &reply) const;
    QList<FtpReply> ask(QByteArrayList commands);
    QList<bool> renamePipelined(const QList<Rename> &renames);
    void undoStray(const QString &path, NameState state, const std::optional<States> &before,
                   std::optional<qint64> size, const QString &origin);
    FtpFileStream::Arrival arrival(const QString &path, qint64 size, qint64 endMsecs);
    static bool isDenial(const FtpReply &reply);
    bool noteRefusal(const FtpReply &reply);
    QByteArray serverPath(const QString &path) const;

    FileInfo toFileInfo(const Entry &entry);
    void learnClockFrom(const QString &path, const Entry &entry);
    void setClock(qint64 offset);
    qint64 serverNow() const;
    QString serverKey() const;

    ConnectionInfo m_info;
    QString m_root;
    FtpSession m_session;
    QCache<QString, Index> m_indexes;
    /// Whether connect() has found the root, and nobody has asked since.
    bool m_hasFoundRoot = false;

    QHash<QString, Upload> m_uploads;
    qint64 m_clockOffset = 0;
    bool m_hasLearnedClock = false;
    /// Whether the server's listings give dates that could tell its clock.
    bool m_canLearnClock = true;
    /// The coarsest precision of the dates of files that have been described.
    qint64 m_datePrecision = 0;
    bool m_hasGivenUndatedFile = false;
};
