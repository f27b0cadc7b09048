#include "engine/transfer/CopyBatch.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"

#include <QDeadlineTimer>

namespace {

constexpr std::chrono::milliseconds progressInterval(100);

using Flushed = PerSide<bool>;

// Without a thread to spare, the flush runs when the batch's first copy is taken.
std::future<Flushed> startFlush(PerSide<IConnection::Flush> flushes)
{
    const auto flush = [flushes = std::move(flushes)] {
        Flushed ok{true, true};
        for (const Side side : bothSides)
            ok[side] = !flushes[side] || flushes[side]();
        return ok;
    };
    try {
        return std::async(std::launch::async, flush);
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, flush);
    }
}

} // namespace

struct CopyBatch::Batch
{
    size_t start = 0;
    /// The slot of the first partial copy. The next batch has slots of its own.
    int firstSlot = 1;
    /// Each copy that it may hold, as far as their number and their bytes go; once it is staged,
    /// those that it holds.
    std::vector<std::optional<MovedCopy>> copies;
    /// The copies whose folder could not be made, which the run's thread makes itself.
    std::vector<bool> isPassed;
    /// Where each share of its copies ends that one copier takes at a time: copies into one
    /// folder, so that the copiers seldom wait for each other in a folder.
    std::vector<size_t> shareEnds;
    qint64 bytes = 0;
    /// What had moved before it, of the copies that were not yet in place.
    qint64 ahead = 0;
    QDeadlineTimer deadline;
    /// Made before the copies begin, and run once they have all moved.
    PerSide<IConnection::Flush> flushes;
    std::atomic<qint64> moved = 0;

    // Guarded by the mutex.
    /// How many shares the copiers have begun.
    size_t claimed = 0;
    int busyCopiers = 0;
    bool isStaged = false;
    std::future<Flushed> flushed;

    // The run's thread's own.
    bool isOnDisk = false;

    size_t end() const { return start + copies.size(); }
};

CopyBatch::CopyBatch(PerSide<IConnection *> connections, PerSide<Place::ConnectionMaker> makers,
                     const QString &taskId, CopyPlan plan, RunContext &run, Progress progress)
    : m_connections(connections)
    , m_makers(std::move(makers))
    , m_taskId(taskId)
    , m_run(run)
    , m_progress(std::move(progress))
    , m_plan(std::move(plan))
{
    // Without a thread to spare, the run's thread makes each copy itself.
    const size_t count = std::min<size_t>(copiers, m_plan.size());
    try {
        while (m_threads.size() < count)
            m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error &) {
    }
}

CopyBatch::~CopyBatch()
{
    {
        const std::scoped_lock lock(m_mutex);
        m_isEnding = true;
    }
    m_work.notify_all();
    for (const auto &batch : m_batches)
        awaitStaged(*batch);
    for (std::thread &thread : m_threads)
        thread.join();
    for (const auto &batch : m_batches)
        awaitDisk(*batch);
    for (; !m_batches.empty(); m_batches.pop_front()) {
        for (size_t index = std::max(m_batches.front()->start, m_next);
             index < m_batches.front()->end(); ++index)
            discard(index);
    }
    removeFoldersNotTaken();
}

std::optional<MovedCopy> CopyBatch::take(Side to, const QString &originPath, const QString &path)
{
    const auto found = m_plan.find(to, path);
    if (!found || *found < m_next)
        return std::nullopt;
    const size_t index = *found;
    for (; m_next < index; ++m_next)
        discard(m_next);
    m_next = index + 1;
    while (!m_batches.empty()) {
        Batch &front = *m_batches.front();
        awaitStaged(front);
        if (front.end() > index)
            break;
        awaitDisk(front);
        m_batches.pop_front();
    }
    if (!m_plan.readsFrom(index, originPath)) {
        discard(index);
        return std::nullopt;
    }

    if (m_batches.empty())
        stage(index, 0);
    awaitStaged(*m_batches.front());
    stageNext();
    awaitDisk(*m_batches.front());
    auto *const moved = staged(index);
    return moved ? std::exchange(*moved, std::nullopt) : std::nullopt;
}

bool CopyBatch::takeFolder(Side side, const QString &path)
{
    const auto found = m_folders[side].find(path);
    const bool wasMade = found != m_folders[side].end() && !*found;
    m_folders[side].insert(path, true);
    return wasMade;
}

// The copiers move the next batch while the disk writes the one of the copy that is being taken,
// and the run's thread puts that one in place.
void CopyBatch::stageNext()
{
    const Batch &current = *m_batches.front();
    if (m_batches.size() > 1 || current.end() == m_plan.size() || m_run.isCancelled())
        return;
    qint64 ahead = 0;
    for (size_t left = m_next - 1; left < current.end(); ++left)
        ahead += m_plan.fileSize(left);
    stage(current.end(), ahead);
}

// The copies' folders are the run's to make, in its own thread. Its connection is to flush what
// the copiers write, so it hears of each of their folders.
void CopyBatch::stage(size_t first, qint64 ahead)
{
    auto batch = std::make_unique<Batch>();
    batch->start = first;
    batch->firstSlot = m_batches.empty() || m_batches.back()->firstSlot != 1 ? 1 : 1 + maxCount;
    batch->ahead = ahead;
    PerSide<QSet<QString>> folders;
    for (size_t index = first; index < m_plan.size() && batch->isPassed.size() < maxCount;
         ++index) {
        const Job job = m_plan.job(index);
        if (!batch->isPassed.empty() && batch->bytes + job.size > maxBytes)
            break;
        const bool isPassed = !makeFolders(job);
        batch->isPassed.push_back(isPassed);
        batch->bytes += job.size;
        const QString folder = IConnection::getParent(job.path);
        if (!isPassed && !folders[job.to].contains(folder)) {
            folders[job.to].insert(folder);
            m_connections[job.to]->noteFileChange(Reserved::partialCopy(m_taskId, 0, job.path),
                                                  true);
        }
    }
    batch->copies.resize(batch->isPassed.size());
    divide(*batch);
    for (const Side side : bothSides) {
        if (!folders[side].isEmpty())
            batch->flushes[side] = m_connections[side]->detachedFlush();
    }

    batch->deadline = QDeadlineTimer(maxTime);
    {
        const std::scoped_lock lock(m_mutex);
        batch->busyCopiers = int(m_threads.size());
        if (m_threads.empty()) {
            finishStaging(*batch);
        } else {
            m_staging = batch.get();
            ++m_generation;
        }
    }
    m_work.notify_all();
    m_batches.push_back(std::move(batch));
}

// A share is of copies into one folder, and no larger than an even part of the batch, so that
// every copier has one to work on.
void CopyBatch::divide(Batch &batch) const
{
    const size_t count = batch.copies.size();
    const size_t mostCopies = std::max<size_t>(1, (count + copiers - 1) / copiers);
    const qint64 mostBytes = std::max<qint64>(1, batch.bytes / copiers);
    size_t shareStart = 0;
    qint64 shareBytes = 0;
    QString shareFolder;
    for (size_t offset = 0; offset < count; ++offset) {
        const size_t index = batch.start + offset;
        const qint64 size = m_plan.fileSize(index);
        QString folder = IConnection::getParent(m_plan.path(index));
        const bool isFull = offset - shareStart >= mostCopies || shareBytes + size > mostBytes
                            || m_plan.to(index) != m_plan.to(batch.start + shareStart)
                            || folder != shareFolder;
        if (offset > shareStart && isFull) {
            batch.shareEnds.push_back(offset);
            shareStart = offset;
            shareBytes = 0;
        }
        if (offset == shareStart)
            shareFolder = std::move(folder);
        shareBytes += size;
    }
    if (count > 0)
        batch.shareEnds.push_back(count);
}

// Only the folders that the walk did not find, and that are still not there, are made ahead: a
// name that is taken meanwhile, even by a folder, may be one that the run has yet to free.
bool CopyBatch::makeFolders(const Job &job)
{
    if (job.newFolder.isEmpty())
        return true;
    IConnection &connection = *m_connections[job.to];
    auto &folders = m_folders[job.to];
    const QString parent = IConnection::getParent(job.path);
    for (QString folder = job.newFolder;;) {
        if (m_unmakeableFolders[job.to].contains(folder))
            return false;
        if (!folders.contains(folder)) {
            const auto info = connection.fileInfo(folder);
            if (!info || info->exists() || !connection.makeDir(folder)) {
                m_unmakeableFolders[job.to].insert(folder);
                return false;
            }
            folders.insert(folder, false);
        }
        if (folder.size() >= parent.size())
            return true;
        const qsizetype slash = parent.indexOf('/', folder.size() + 1);
        folder = slash < 0 ? parent : parent.first(slash);
    }
}

void CopyBatch::awaitStaged(Batch &batch)
{
    std::unique_lock lock(m_mutex);
    while (!batch.isStaged) {
        m_done.wait_for(lock, progressInterval);
        if (batch.isStaged)
            break;
        lock.unlock();
        m_progress(batch.moved, batch.bytes, batch.ahead);
        lock.lock();
    }
}

// A copy that is not known to be on the disk is as good as torn: the run's thread makes it once
// more, and flushes it on its own.
void CopyBatch::awaitDisk(Batch &batch)
{
    if (std::exchange(batch.isOnDisk, true))
        return;
    awaitStaged(batch);
    const Flushed flushed = batch.flushed.valid() ? batch.flushed.get() : Flushed{true, true};
    for (const Side side : bothSides) {
        if (flushed[side])
            continue;
        for (size_t index = batch.start; index < batch.end(); ++index) {
            auto &moved = batch.copies[index - batch.start];
            if (moved && m_plan.to(index) == side)
                moved->isWhole = false;
        }
    }
}

void CopyBatch::discard(size_t index)
{
    if (const auto moved = staged(index); moved && *moved)
        std::ignore = m_connections[m_plan.to(index)]->removeFile(
            std::exchange(*moved, std::nullopt)->partialCopy);
}

std::optional<MovedCopy> *CopyBatch::staged(size_t index)
{
    for (const auto &batch : m_batches) {
        awaitStaged(*batch);
        if (index >= batch->start && index < batch->end())
            return &batch->copies[index - batch->start];
    }
    return nullptr;
}

// Deeper ones first, and only those that are empty.
void CopyBatch::removeFoldersNotTaken()
{
    for (const Side side : bothSides) {
        QStringList notTaken;
        for (const auto &[folder, isTaken] : m_folders[side].asKeyValueRange()) {
            if (!isTaken)
                notTaken.append(folder);
        }
        std::ranges::sort(notTaken, std::greater());
        for (const QString &folder : std::as_const(notTaken))
            std::ignore = m_connections[side]->removeDir(folder);
    }
}

void CopyBatch::work()
{
    TransferConnections connections(m_makers);
    for (quint64 seen = 0;;) {
        Batch *batch = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_isEnding || m_generation != seen; });
            if (m_generation == seen)
                return;
            seen = m_generation;
            batch = m_staging;
        }
        while (const auto share = claim(*batch)) {
            for (size_t offset = share->first; offset < share->second; ++offset) {
                if (batch->isPassed[offset] || m_run.isCancelled() || m_isEnding)
                    continue;
                const Job job = m_plan.job(batch->start + offset);
                const QString partialCopy =
                    Reserved::partialCopy(m_taskId, batch->firstSlot + int(offset), job.path);
                batch->copies[offset] = move(connections, job, partialCopy, *batch);
            }
        }
        const std::scoped_lock lock(m_mutex);
        if (--batch->busyCopiers == 0)
            finishStaging(*batch);
    }
}

std::optional<MovedCopy> CopyBatch::move(TransferConnections &connections, const Job &job,
                                         const QString &partialCopy, Batch &batch)
{
    qint64 counted = 0;
    const auto goOn = [&](qint64 done, qint64) {
        batch.moved += done - std::exchange(counted, done);
        return !m_run.isCancelled() && !m_isEnding;
    };
    auto moved = TransferPool::moveAhead(connections, job, partialCopy, goOn);
    // The batch's flush comes before the run takes it, and one that fails makes it torn.
    if (moved && moved->isWhole)
        moved->isOnDisk = true;
    return moved;
}

// A batch that has run out of time ends at the shares that no copier has begun. A share that has
// begun is small enough to be done soon.
std::optional<std::pair<size_t, size_t>> CopyBatch::claim(Batch &batch)
{
    const std::scoped_lock lock(m_mutex);
    if (m_isEnding || m_run.isCancelled() || batch.claimed == batch.shareEnds.size()
        || (batch.claimed > 0 && batch.deadline.hasExpired()))
        return std::nullopt;
    const size_t share = batch.claimed++;
    return std::pair(share == 0 ? 0 : batch.shareEnds[share - 1], batch.shareEnds[share]);
}

// The mutex is held. The flush begins as soon as the bytes have moved.
void CopyBatch::finishStaging(Batch &batch)
{
    batch.copies.resize(batch.claimed == 0 ? 0 : batch.shareEnds[batch.claimed - 1]);
    batch.isStaged = true;
    if (m_staging == &batch)
        m_staging = nullptr;
    batch.flushed = startFlush(batch.flushes);
    m_done.notify_all();
}
