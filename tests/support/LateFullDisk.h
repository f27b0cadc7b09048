#pragma once

#include <QString>

#include <memory>
#include <thread>

struct fuse;

/// A file system in memory, mounted on a folder for as long as this lives, that keeps only half of
/// each file whose name ends in `suffix`, and says so first when the file is closed: as a full
/// disk does on some network file systems. It needs a Sandbox with private mounts.
class LateFullDisk
{
public:
    LateFullDisk(const QString &folder, const QString &suffix);
    ~LateFullDisk();
    Q_DISABLE_COPY_MOVE(LateFullDisk)

    struct Files;

private:
    QByteArray m_folder;
    std::unique_ptr<Files> m_files;
    fuse *m_fuse = nullptr;
    std::thread m_loop;
};
