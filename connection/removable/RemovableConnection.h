#pragma once

#include "connection/local/LocalConnection.h"

/// A folder on a portable drive, which is looked for by its serial at each connect().
///
/// A drive that is pulled out stays mounted for a while, and FAT then passes over what it cannot
/// read. So a listing or an absence counts only if the medium is still there afterwards.
class RemovableConnection : public LocalConnection
{
public:
    RemovableConnection(QString serial, QString folder);

    ConnectResult connect() override;
    bool isConnected() override;

protected:
    std::optional<FileInfo> doFileInfo(const QString &path) override;
    std::optional<QList<FileInfo>> doInfoDir(const QString &path) override;
    Lister doDetachedLister() override;

private:
    bool connectAt(const QString &mountPoint);
    bool hasMedium() const;
    static bool hasMedium(const FileDescriptor &mediumSize);

    QString m_serial;
    QString m_folder;
    /// Where the kernel tells the size of the medium. Not open for a file system that names none.
    FileDescriptor m_mediumSize;
};
