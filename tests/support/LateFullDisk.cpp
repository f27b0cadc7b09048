#include "tests/support/LateFullDisk.h"

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <QFile>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

struct LateFullDisk::Files
{
    struct Entry
    {
        bool isDir = false;
        mode_t mode = 0;
        std::string data;
    };

    std::string suffix;
    std::map<std::string, Entry> entries{{"/", {true, 0755, {}}}};
};

namespace {

using Files = LateFullDisk::Files;

Files &files()
{
    return *static_cast<Files *>(fuse_get_context()->private_data);
}

Files::Entry *find(const char *path)
{
    const auto found = files().entries.find(path);
    return found == files().entries.end() ? nullptr : &found->second;
}

bool hasParent(const std::string &path)
{
    const std::string parent = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    const Files::Entry *entry = find(parent.c_str());
    return entry && entry->isDir;
}

int getAttributes(const char *path, struct stat *status, fuse_file_info *)
{
    const Files::Entry *entry = find(path);
    if (!entry)
        return -ENOENT;
    *status = {};
    status->st_mode = (entry->isDir ? S_IFDIR : S_IFREG) | entry->mode;
    status->st_nlink = 1;
    status->st_uid = getuid();
    status->st_gid = getgid();
    status->st_size = off_t(entry->data.size());
    return 0;
}

int add(const char *path, bool isDir, mode_t mode)
{
    if (find(path))
        return -EEXIST;
    if (!hasParent(path))
        return -ENOENT;
    files().entries[path] = {isDir, mode & 07777, {}};
    return 0;
}

int makeDir(const char *path, mode_t mode)
{
    return add(path, true, mode);
}

int create(const char *path, mode_t mode, fuse_file_info *)
{
    return add(path, false, mode);
}

int remove(const char *path)
{
    return files().entries.erase(path) == 1 ? 0 : -ENOENT;
}

int rename(const char *from, const char *to, unsigned int)
{
    Files::Entry *entry = find(from);
    if (!entry || entry->isDir)
        return entry ? -EISDIR : -ENOENT;
    files().entries[to] = *entry;
    files().entries.erase(from);
    return 0;
}

int open(const char *path, fuse_file_info *)
{
    return find(path) ? 0 : -ENOENT;
}

int truncate(const char *path, off_t size, fuse_file_info *)
{
    Files::Entry *entry = find(path);
    if (!entry)
        return -ENOENT;
    entry->data.resize(size_t(size));
    return 0;
}

int read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    const Files::Entry *entry = find(path);
    if (!entry)
        return -ENOENT;
    if (size_t(offset) >= entry->data.size())
        return 0;
    const size_t count = std::min(size, entry->data.size() - size_t(offset));
    std::memcpy(buffer, entry->data.data() + offset, count);
    return int(count);
}

int write(const char *path, const char *data, size_t size, off_t offset, fuse_file_info *)
{
    Files::Entry *entry = find(path);
    if (!entry)
        return -ENOENT;
    if (entry->data.size() < size_t(offset) + size)
        entry->data.resize(size_t(offset) + size);
    std::memcpy(entry->data.data() + offset, data, size);
    return int(size);
}

int flush(const char *path, fuse_file_info *)
{
    Files::Entry *entry = find(path);
    const std::string name = path;
    const std::string &suffix = files().suffix;
    if (!entry || name.size() < suffix.size()
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0
        || entry->data.empty())
        return 0;
    entry->data.resize(entry->data.size() / 2);
    return -ENOSPC;
}

int allow(const char *, mode_t, fuse_file_info *)
{
    return 0;
}

int setTimes(const char *, const timespec *, fuse_file_info *)
{
    return 0;
}

int list(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
         fuse_readdir_flags)
{
    const std::string prefix = std::string(path) == "/" ? "/" : std::string(path) + '/';
    fill(buffer, ".", nullptr, 0, {});
    fill(buffer, "..", nullptr, 0, {});
    for (const auto &[entryPath, entry] : files().entries) {
        if (entryPath.size() > prefix.size() && entryPath.compare(0, prefix.size(), prefix) == 0
            && entryPath.find('/', prefix.size()) == std::string::npos)
            fill(buffer, entryPath.c_str() + prefix.size(), nullptr, 0, {});
    }
    return 0;
}

fuse_operations operations()
{
    fuse_operations ops = {};
    ops.getattr = getAttributes;
    ops.mkdir = makeDir;
    ops.unlink = remove;
    ops.rmdir = remove;
    ops.rename = rename;
    ops.chmod = allow;
    ops.truncate = truncate;
    ops.open = open;
    ops.read = read;
    ops.write = write;
    ops.flush = flush;
    ops.readdir = list;
    ops.create = create;
    ops.utimens = setTimes;
    return ops;
}

} // namespace

LateFullDisk::LateFullDisk(const QString &folder, const QString &suffix)
    : m_folder(QFile::encodeName(folder))
    , m_files(std::make_unique<Files>())
{
    m_files->suffix = suffix.toStdString();
    char program[] = "disk";
    char *arguments[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, arguments);
    const fuse_operations ops = operations();
    m_fuse = fuse_new(&args, &ops, sizeof ops, m_files.get());
    fuse_opt_free_args(&args);
    if (!m_fuse || fuse_mount(m_fuse, m_folder.constData()) != 0)
        qFatal("Cannot mount a disk on %s", m_folder.constData());
    m_loop = std::thread([this] { fuse_loop(m_fuse); });
}

// Unmounting ends the connection, and so the loop's wait for the next request.
LateFullDisk::~LateFullDisk()
{
    fuse_exit(m_fuse);
    ::umount2(m_folder.constData(), MNT_DETACH);
    m_loop.join();
    fuse_unmount(m_fuse);
    fuse_destroy(m_fuse);
}
