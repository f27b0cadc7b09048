#include "engine/history/ListingPrefetch.h"

using Brackwin::FileInfo;

namespace {

/// Bounds the memory that listings take while they wait for a walk that is slower than they are.
/// A listing that has begun always comes, so a large folder may go beyond it.
constexpr qsizetype maxHeldEntries = 16384;

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + '/' + name;
}

qsizetype entryCount(const ListingPrefetch::Listing &listing)
{
    return listing ? listing->size() : 0;
}

} // namespace

ListingPrefetch::ListingPrefetch(IConnection::Lister lister, Filter isWalked, int threadCount,
                                 const std::atomic<bool> &stop)
    : m_lister(std::move(lister))
    , m_isWalked(std::move(isWalked))
    , m_stop(stop)
{
    // Without a thread to spare, the walk lists each folder itself. The room is made first, so
    // that no thread that has begun is left unjoined.
    m_threads.reserve(threadCount);
    try {
        while (int(m_threads.size()) < threadCount)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
    }
}

ListingPrefetch::~ListingPrefetch()
{
    {
        const std::scoped_lock lock(m_mutex);
        m_isEnding = true;
    }
    m_changed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

std::optional<ListingPrefetch::Listing> ListingPrefetch::take(const QString &path)
{
    std::unique_lock lock(m_mutex);
    const auto found = m_folders.find(path);
    if (found == m_folders.end())
        return std::nullopt;
    Folder &folder = found->second;
    if (folder.state == State::Waiting) {
        m_waiting.erase(folder.place);
        folder.state = State::Walked;
        return std::nullopt;
    }
    m_changed.wait(lock, [&folder] { return folder.state != State::Listing; });
    if (folder.state != State::Listed)
        return std::nullopt;

    Listing listing = std::move(folder.listing);
    m_heldEntries -= entryCount(listing);
    // A listing that failed is the walk's to make again, and to follow.
    if (listing)
        m_folders.erase(found);
    else
        folder.state = State::Walked;
    lock.unlock();
    m_changed.notify_all();
    return listing;
}

void ListingPrefetch::follow(const QString &path, const QList<FileInfo> &listing)
{
    const std::scoped_lock lock(m_mutex);
    Place place;
    if (const auto found = m_folders.find(path); found != m_folders.end()) {
        place = std::move(found->second.place);
        m_folders.erase(found);
    } else if (std::exchange(m_hasRoot, true)) {
        return;
    }
    queueSubfolders(path, place, listing);
    m_changed.notify_all();
}

void ListingPrefetch::queueSubfolders(const QString &path, const Place &place,
                                      const QList<FileInfo> &listing)
{
    int index = 0;
    for (const FileInfo &entry : listing) {
        if (!entry.isDir())
            continue;
        QString subfolder = joined(path, entry.fileName());
        if (!m_isWalked(subfolder))
            continue;
        Place below = place;
        below.push_back(index++);
        m_waiting.emplace(below, subfolder);
        m_folders.emplace(std::move(subfolder), Folder{std::move(below), State::Waiting, {}});
    }
}

// The first folder that waits is the one that the walk comes to first.
void ListingPrefetch::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_isEnding || m_stop || (!m_waiting.empty() && m_heldEntries < maxHeldEntries);
        });
        if (m_isEnding || m_stop)
            return;
        const auto first = m_waiting.begin();
        const QString path = first->second;
        m_waiting.erase(first);
        Folder &folder = m_folders.at(path);
        folder.state = State::Listing;

        lock.unlock();
        Listing listing = m_lister(path);
        lock.lock();

        if (listing)
            queueSubfolders(path, folder.place, *listing);
        m_heldEntries += entryCount(listing);
        folder.listing = std::move(listing);
        folder.state = State::Listed;
        m_changed.notify_all();
    }
}
