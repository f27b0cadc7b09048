#pragma once

#include "connection/NameState.h"
#include "connection/sftp/SftpSession.h"

/// A folder on an SFTP server.
class SftpConnection : public IConnection
{
public:
    explicit SftpConnection(ConnectionInfo info,
                            SilenceTimer::Duration timeout = SilenceTimer::defaultLimit);

    ConnectResult connect() override;
    void disconnect() override;
    bool isConnected() override;
    int transferLimit() const override { return serverTransfers; }
    bool canReplaceFiles() const override { return keepsNamesOnRename(); }
    QString failureReason() const override { return m_session.failureReason(); }

protected:
    void setFailureReason(const QString &text) override { m_session.setFailureReason(text); }
    std::optional<FileInfo> doFileInfo(const QString &path) override;
    QList<std::optional<FileInfo>> doFileInfos(const QStringList &paths) override;
    std::optional<QList<FileInfo>> doInfoDir(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenRead(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenWrite(const QString &path,
                                             const WriteOptions &options) override;
    bool doRenameFile(const QString &from, const QString &to) override;
    QList<bool> doRenameFiles(const QList<Rename> &renames) override;
    bool doReplaceFile(const QString &from, const QString &to) override;
    bool doRemoveFile(const QString &path) override;
    bool doMakeDir(const QString &path) override;
    bool doRemoveDir(const QString &path) override;

private:
    /// The questions about the root and about each further step of a path, asked all at once.
    using Lookup = QList<SftpSession::RequestId>;
    struct Found
    {
        NameState state = NameState::Folder;
        FileInfo info;
    };

    /// A rename that has left with its lookups.
    struct Renaming
    {
        QString from;
        QString to;
        Lookup source;
        Lookup target;
        SftpSession::RequestId request;
    };

    Lookup startLookup(const QString &path);
    Found finishLookup(const Lookup &lookup);
    Renaming startRename(const QString &from, const QString &to);
    bool finishRename(const Renaming &renaming);
    bool renameAfterLookups(const QString &from, const QString &to);
    [[nodiscard]] bool takeBack(bool isTakenBack, const QStringList &paths, const QString &change);
    NameState stateOf(const QString &path);
    bool keepsNamesOnRename() const;
    bool sendsAhead() const;
    std::optional<QList<FileInfo>> readFolder(const QByteArray &handle);
    std::unique_ptr<IFileStream> open(const QString &path, quint32 mode);
    /// Fails when the name is taken.
    std::unique_ptr<IFileStream> create(const QString &path, std::optional<uint> permissions);
    bool discard(const QString &path);
    QByteArray serverPath(const QString &path) const;

    ConnectionInfo m_info;
    QString m_root;
    SftpSession m_session;
};
