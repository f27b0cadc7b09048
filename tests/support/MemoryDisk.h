#pragma once

#include <QFile>

#include <sys/mount.h>

/// A file system in memory, mounted on a folder for as long as this lives. It needs a Sandbox
/// with private mounts.
class MemoryDisk
{
public:
    MemoryDisk(const QString &folder, qint64 bytes)
        : m_folder(QFile::encodeName(folder))
    {
        if (::mount("none", m_folder, "tmpfs", 0, "mode=700,size=" + QByteArray::number(bytes))
            != 0)
            qFatal("Cannot mount a disk on %s", m_folder.constData());
    }
    ~MemoryDisk() { ::umount2(m_folder, MNT_DETACH); }
    Q_DISABLE_COPY_MOVE(MemoryDisk)

private:
    QByteArray m_folder;
};
