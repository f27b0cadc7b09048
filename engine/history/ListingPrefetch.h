#pragma once

#include "connection/IConnection.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

/// Lists the folders of a walk ahead of it, on threads of its own, in the order in which a walk
/// that goes down into each folder before it goes on to the next one comes to them. The walk takes
/// each listing from here, and lists a folder itself where none has begun. It touches no tree.
///
/// Of each folder that it lists, or whose listing it hears of, it goes on to the subfolders that
/// the walk lists, and so it lists only what the walk would.
class ListingPrefetch
{
public:
    using Listing = std::optional<QList<Brackwin::FileInfo>>;
    /// Whether the walk lists the folder at a path; called in any thread.
    using Filter = std::function<bool(const QString &path)>;

    /// Lists with up to `threadCount` threads, which begin no listing once `stop` is set.
    ListingPrefetch(IConnection::Lister lister, Filter isWalked, int threadCount,
                    const std::atomic<bool> &stop);
    /// Waits for the listings that have begun.
    ~ListingPrefetch();
    Q_DISABLE_COPY_MOVE(ListingPrefetch)

    /// The listing of the folder at `path`, once it has come: no value inside where it failed.
    /// No value at all where none has begun, and none will: the walk is then to list the folder.
    [[nodiscard]] std::optional<Listing> take(const QString &path);
    /// Hears of a listing that the walk has made itself, of the root or of a folder that take()
    /// did not give, and goes on to its subfolders.
    void follow(const QString &path, const QList<Brackwin::FileInfo> &listing);

private:
    /// Where a folder comes in the walk: its index among the walked subfolders of each folder on
    /// the way down to it. The walk comes to the folders in the order of their places.
    using Place = std::vector<int>;
    enum class State { Waiting, Listing, Listed, Walked };

    struct Folder
    {
        Place place;
        State state = State::Waiting;
        Listing listing;
    };

    void work();
    /// Waits for the folders below one that has been listed.
    void queueSubfolders(const QString &path, const Place &place,
                         const QList<Brackwin::FileInfo> &listing);

    const IConnection::Lister m_lister;
    const Filter m_isWalked;
    const std::atomic<bool> &m_stop;

    /// Guards the members below it.
    std::mutex m_mutex;
    /// A listing has come, a folder waits, or room has been made.
    std::condition_variable m_changed;
    std::map<QString, Folder> m_folders;
    std::map<Place, QString> m_waiting;
    /// The entries of the listings that have come and have not been taken.
    qsizetype m_heldEntries = 0;
    bool m_hasRoot = false;
    bool m_isEnding = false;

    std::vector<std::thread> m_threads;
};
