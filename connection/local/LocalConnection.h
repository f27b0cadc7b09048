#pragma once

#include "connection/IConnection.h"
#include "platform/FolderEntry.h"

#include <QDeadlineTimer>

#include <sys/types.h>

#include <map>

/// A folder of this computer.
///
/// Every path is opened one folder at a time from the root's descriptor, so that no symbolic link
/// is followed and nothing lands in an empty mount point after its drive has gone.
class LocalConnection : public IConnection
{
public:
    explicit LocalConnection(QString rootPath);

    ConnectResult connect() override;
    void disconnect() override;
    bool isConnected() override;
    void setBusy(bool busy) override;
    bool flush() override;
    bool defersWrites() const override { return true; }
    Flush detachedFlush() override;
    bool canReplaceFiles() const override { return true; }

protected:
    /// Takes effect at the next connect().
    void setRootPath(const QString &path) { m_rootPath = path; }

    std::optional<FileInfo> doFileInfo(const QString &path) override;
    std::optional<QList<FileInfo>> doInfoDir(const QString &path) override;
    Lister doDetachedLister() override;
    std::unique_ptr<IFileStream> doOpenRead(const QString &path) override;
    std::unique_ptr<IFileStream> doOpenWrite(const QString &path,
                                             const WriteOptions &options) override;
    bool doRenameFile(const QString &from, const QString &to) override;
    bool doReplaceFile(const QString &from, const QString &to) override;
    bool doRemoveFile(const QString &path) override;
    bool doMakeDir(const QString &path) override;
    bool doRemoveDir(const QString &path) override;
    void doNoteFileChange(const QString &path, bool exists) override;

private:
    /// The folder that was opened last, with one of its entries.
    struct RecentFolder
    {
        QString path;
        FolderEntry entry;
        QDeadlineTimer expiry;
    };

    FolderEntry locate(const QString &path);
    /// Lists the folder at `path`, whose entries `locate` finds.
    static std::optional<QList<FileInfo>>
    listFolder(const QString &path, const std::function<FolderEntry(const QString &)> &locate);
    /// Notes why a call failed, as the system says, where it did.
    bool noted(bool succeeded);
    std::unique_ptr<IFileStream> noted(std::unique_ptr<IFileStream> stream);
    bool noteWrite(const FolderEntry &entry);

    QString m_rootPath;
    std::optional<bool> m_isMountPoint; ///< As the first connect() found the root.
    FolderEntry::SharedFolder m_root = std::make_shared<FileDescriptor>();
    bool m_isBusy = false;
    RecentFolder m_recent;
    /// One open folder for each file system that was written to since the last flush.
    std::map<dev_t, FileDescriptor> m_unflushed;
    bool m_isRootUnflushed = false; ///< Saves asking for its file system at every copy.
    /// The folder that was last noted as written to since the last flush, which saves asking for
    /// its file system at every copy there. Holding it keeps its descriptor from being reused.
    FolderEntry m_notedFolder;
};
