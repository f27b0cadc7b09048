#include "platform/FolderWatcher.h"

#include "platform/FolderEntry.h"
#include "platform/NameEncoding.h"

#include <QFile>

#include <sys/inotify.h>

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t entryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr uint32_t rootEvents = IN_DELETE_SELF | IN_MOVE_SELF;

QString childPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

// A folder that cannot be listed has nothing to watch; the walk reports it.
QStringList subfolderNames(const QString &path)
{
    QStringList names;
    std::ignore = FolderEntry::at(path).list([&](QString name, const FolderEntry::Status &status) {
        if (status.kind == FolderEntry::Folder)
            names.append(std::move(name));
        return true;
    });
    return names;
}

} // namespace

FolderWatcher::FolderWatcher(const QString &root, NameFilter isIgnored)
    : m_root(root)
    , m_isIgnored(std::move(isIgnored))
{}

bool FolderWatcher::start()
{
    // What is left is an empty mount point, which must not be taken for the folder.
    if (m_rootUnmounted)
        return false;

    m_notifier.reset();
    m_pathOfWatch.clear();
    m_watchOfPath.clear();
    m_inotify = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatcher::readEvents);

    const QSignalBlocker nothingHasChanged(this);
    return watchTree({});
}

void FolderWatcher::readEvents()
{
    alignas(inotify_event) std::array<char, 65536> buffer;
    const ssize_t filled = ::read(m_inotify.get(), buffer.data(), buffer.size());
    for (ssize_t offset = 0; offset < filled;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + offset);
        offset += sizeof(inotify_event) + event->len;
        handle(*event);
    }
}

void FolderWatcher::handle(const inotify_event &event)
{
    if (event.mask & IN_Q_OVERFLOW)
        emit changesLost();
    if (!m_pathOfWatch.contains(event.wd))
        return;
    const QString folder = m_pathOfWatch.value(event.wd);
    if (folder.isEmpty() && (event.mask & (rootEvents | IN_UNMOUNT))) {
        m_rootUnmounted |= (event.mask & IN_UNMOUNT) != 0;
        emit changesLost();
    }
    if (event.len == 0)
        return;
    const QString name = decodeName(static_cast<const char *>(event.name));
    if (m_isIgnored(name))
        return;

    emit folderChanged(folder);
    if (!(event.mask & IN_ISDIR))
        return;
    const QString path = childPath(folder, name);
    if (event.mask & (IN_DELETE | IN_MOVED_FROM | IN_CREATE | IN_MOVED_TO))
        unwatchTree(path);
    // A change of attributes may have made the folder readable at last.
    if (!(event.mask & (IN_DELETE | IN_MOVED_FROM)) && !m_watchOfPath.contains(path)
        && !watchTree(path))
        emit changesLost();
}

// A folder is watched before it is read, so that no subfolder can slip in between.
bool FolderWatcher::watchTree(const QString &path)
{
    const bool isRoot = path.isEmpty();
    const QString fullPath = childPath(m_root, path);
    const int watch = ::inotify_add_watch(m_inotify.get(), QFile::encodeName(fullPath).constData(),
                                          entryEvents | IN_ONLYDIR | IN_EXCL_UNLINK
                                              | (isRoot ? rootEvents : IN_DONT_FOLLOW));
    const int error = errno;
    if (watch < 0 && (error == ENOENT || error == ENOTDIR))
        return !isRoot;
    emit folderChanged(path);
    // A folder that may not be read cannot be listed either, which is reported there.
    if (watch < 0)
        return !isRoot && error == EACCES;

    // The folder was moved here, and the event that says so is still in the queue.
    if (m_pathOfWatch.contains(watch))
        m_watchOfPath.remove(m_pathOfWatch.value(watch));
    m_pathOfWatch.insert(watch, path);
    m_watchOfPath.insert(path, watch);
    return std::ranges::all_of(subfolderNames(fullPath), [&](const QString &name) {
        return m_isIgnored(name) || watchTree(childPath(path, name));
    });
}

void FolderWatcher::unwatchTree(const QString &path)
{
    const auto unwatch = [this](QMap<QString, int>::iterator entry) {
        ::inotify_rm_watch(m_inotify.get(), entry.value());
        m_pathOfWatch.remove(entry.value());
        return m_watchOfPath.erase(entry);
    };
    if (const auto entry = m_watchOfPath.find(path); entry != m_watchOfPath.end())
        unwatch(entry);
    const QString prefix = path + '/';
    for (auto entry = m_watchOfPath.lowerBound(prefix);
         entry != m_watchOfPath.end() && entry.key().startsWith(prefix);)
        entry = unwatch(entry);
}
