#include "engine/actions/Place.h"

#include <vector>

std::shared_ptr<QMutex> partialCopyMutexOf(const ConnectionInfo &location)
{
    static std::vector<std::pair<ConnectionInfo, std::weak_ptr<QMutex>>> inUse;
    static QMutex inUseMutex;

    const QMutexLocker lock(&inUseMutex);
    std::erase_if(inUse, [](const auto &entry) { return entry.second.expired(); });
    for (const auto &[other, shared] : inUse) {
        auto mutex = shared.lock();
        if (mutex && other.contains(location) && location.contains(other))
            return mutex;
    }
    auto mutex = std::make_shared<QMutex>();
    inUse.emplace_back(location, mutex);
    return mutex;
}
