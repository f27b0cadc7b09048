#pragma once

#include "connection/IConnection.h"
#include "lanvoy/Client.h"

/// A folder on a PC that runs the file server.
///
/// The root becomes the connection's current directory, below which the server follows no link.
/// With an empty root the location is the whole PC, for browsing: its root lists the PC's drives.
class NetworkConnection : public IConnection
{
public:
    NetworkConnection(QString host, QString root, QString password);

    ConnectResult connect() override;
    void disconnect() override;
    bool isConnected() override;
    int transferLimit() const override { return serverTransfers; }
    void setStopFlag(const std::atomic<bool> *flag) override;

    /// Whether `host` names this computer, as far as that shows without asking the network.
    static bool isThisComputer(const QString &host);

protected:
    std::optional<qsizetype> driveLength(const QString &path) const override;
    std::optional<FileInfo> doFileInfo(const QString &path) override;
    std::optional<QList<FileInfo>> doInfoDir(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenRead(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenWrite(const QString &path,
                                             const WriteOptions &options) override;
    bool doRenameFile(const QString &from, const QString &to) override;
    bool doRemoveFile(const QString &path) override;
    bool doMakeDir(const QString &path) override;
    bool doRemoveDir(const QString &path) override;
    void doHideFile(const QString &path) override;

private:
    bool noted(bool succeeded);
    std::unique_ptr<IFileStream> noted(std::unique_ptr<IFileStream> stream);

    const QString m_host;
    const QString m_root;
    const QString m_password;
    Client m_client;
};
