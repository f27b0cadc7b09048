#pragma once

#include <QFile>

#include <sys/mount.h>

/// Makes a folder read-only, for root too, for as long as this lives. It needs a Sandbox with
/// private mounts.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &folder)
        : m_folder(QFile::encodeName(folder))
    {
        if (::mount(m_folder, m_folder, nullptr, MS_BIND, nullptr) != 0
            || ::mount(nullptr, m_folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            qFatal("Cannot make %s read-only", m_folder.constData());
    }
    ~ReadOnlyMount() { ::umount2(m_folder, MNT_DETACH); }
    Q_DISABLE_COPY_MOVE(ReadOnlyMount)

private:
    QByteArray m_folder;
};
