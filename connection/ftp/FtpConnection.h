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
/// A server without MLSD has no exact dates for folders; they all have the epoch's.
class FtpConnection : public IConnection
{
public:
    explicit FtpConnection(ConnectionInfo info,
                           SilenceTimer::Duration timeout = SilenceTimer::defaultLimit);

    ConnectResult connect() override;
    void disconnect() override;
    bool isConnected() override;
    int transferLimit() const override { return serverTransfers; }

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
    using Entries = QList<FtpListing::Entry>;
    struct Index
    {
        QHash<QString, NameState> states;
        QDeadlineTimer expiry;
        /// What the listing that made the index gave, unless it has been handed out.
        std::optional<QList<FtpListing::Entry>> entries;
    };

    std::optional<Entries> list(const QString &folder);
    std::optional<Entries> takeOrList(const QString &folder);
    std::optional<Entries> fetchListing(const QString &folder);
    bool addDates(const QString &folder, Entries &entries);

    NameState listedState(const QString &path);
    bool isListedAs(const QString &path, std::initializer_list<NameState> states);
    bool record(bool succeeded, const QString &path, NameState state);
    void forgetListingsAbove(QString path);

    std::optional<FileInfo> lookUpAgain(const QString &path);
    std::optional<FileInfo> confirm(const QString &path, NameState state);
    QByteArrayList confirmation(const QString &path, NameState state) const;
    std::optional<FileInfo> confirmed(NameState state, QList<FtpReply> replies) const;
    QList<bool> renameAtOnce(const QList<Rename> &renames);
    static bool isDenial(const FtpReply &reply);
    QByteArray serverPath(const QString &path) const;

    ConnectionInfo m_info;
    QString m_root;
    FtpSession m_session;
    QCache<QString, Index> m_indexes;
    /// Whether connect() has found the root, and nobody has asked since.
    bool m_hasFoundRoot = false;
};
