#include "engine/actions/CopyBatch.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"

#include <QDeadlineTimer>

CopyBatch::CopyBatch(PerSide<IConnection *> connections, const QString &taskId,
                     std::vector<Job> jobs, RunContext &run, Progress progress)
    : m_connections(connections)
    , m_taskId(taskId)
    , m_run(run)
    , m_progress(std::move(progress))
    , m_jobs(std::move(jobs))
{
    for (size_t index = 0; index < m_jobs.size(); ++index)
        m_indexes[m_jobs[index].to].insert(m_jobs[index].path, index);
}

CopyBatch::~CopyBatch()
{
    for (Batch &batch : m_batches)
        awaitDisk(batch);
    for (; !m_batches.empty(); m_batches.pop_front()) {
        for (size_t index = std::max(m_batches.front().start, m_next);
             index < m_batches.front().end(); ++index)
            discard(index);
    }
}

std::optional<MovedCopy> CopyBatch::take(Side to, const QString &originPath, const QString &path)
{
    const auto found = m_indexes[to].constFind(path);
    if (found == m_indexes[to].cend() || *found < m_next)
        return std::nullopt;
    const size_t index = *found;
    for (; m_next < index; ++m_next)
        discard(m_next);
    m_next = index + 1;
    while (!m_batches.empty() && m_batches.front().end() <= index) {
        awaitDisk(m_batches.front());
        m_batches.pop_front();
    }
    if (m_jobs[index].originPath != originPath) {
        discard(index);
        return std::nullopt;
    }

    if (m_batches.empty())
        m_batches.push_back(stage(index, 1, 0));
    stageNext(index);
    awaitDisk(m_batches.front());
    return std::exchange(*staged(index), std::nullopt);
}

// The disk writes the batch of the copy at `index` while the next batch moves.
void CopyBatch::stageNext(size_t index)
{
    const Batch &current = m_batches.front();
    if (m_batches.size() > 1 || current.isOnDisk || current.end() == m_jobs.size()
        || m_run.isCancelled())
        return;
    qint64 ahead = 0;
    for (size_t left = index; left < current.end(); ++left)
        ahead += m_jobs[left].size;
    const int firstSlot = current.firstSlot == 1 ? 1 + maxCount : 1;
    m_batches.push_back(stage(current.end(), firstSlot, ahead));
}

// Its flushes begin as soon as its bytes have moved.
CopyBatch::Batch CopyBatch::stage(size_t first, int firstSlot, qint64 ahead)
{
    Batch batch{first, firstSlot, {}, {}, false};
    const QDeadlineTimer deadline(maxTime);
    qint64 bytes = 0;
    PerSide<bool> isWritten;
    for (size_t index = first; index < m_jobs.size() && !m_run.isCancelled(); ++index) {
        const Job &job = m_jobs[index];
        const bool isFull = batch.copies.size() >= size_t(maxCount) || bytes + job.size > maxBytes
                            || deadline.hasExpired();
        if (!batch.copies.empty() && isFull)
            break;
        const int slot = firstSlot + int(batch.copies.size());
        batch.copies.push_back(move(job, Reserved::partialCopy(m_taskId, slot), ahead + bytes));
        isWritten[job.to] |= batch.copies.back().has_value();
        bytes += job.size;
    }
    for (const Side side : bothSides) {
        if (isWritten[side])
            batch.flushes[side] = startFlush(m_connections[side]->detachedFlush());
    }
    return batch;
}

// Without a thread to spare, the flush runs when the batch's first copy is taken.
std::future<bool> CopyBatch::startFlush(IConnection::Flush flush)
{
    try {
        return std::async(std::launch::async, flush);
    } catch (const std::system_error &) {
        return std::async(std::launch::deferred, std::move(flush));
    }
}

std::optional<MovedCopy> CopyBatch::move(const Job &job, const QString &partialCopy,
                                         qint64 aheadDone)
{
    IConnection &destination = *m_connections[job.to];
    if (job.needsFreeName) {
        const auto info = destination.fileInfo(job.path);
        if (!info || info->exists())
            return std::nullopt;
    }
    Transfer transfer(*m_connections[opposite(job.to)], job.originPath, destination, partialCopy);
    const auto goOn = [&](qint64 done, qint64 size) {
        m_progress(done, size, aheadDone);
        return !m_run.isCancelled();
    };
    // Nothing is tried twice here: the run's thread tries once more, in its own way, what failed.
    const auto noRecovery = [](IConnection &) { return false; };
    switch (transfer.run(noRecovery, goOn)) {
    case Transfer::Whole:
        return MovedCopy{true, partialCopy, transfer.written(), true};
    case Transfer::Torn:
        return MovedCopy{false, partialCopy, std::nullopt};
    default:
        return std::nullopt;
    }
}

// A copy that is not known to be on the disk is as good as torn: the run's thread makes it once
// more, and flushes it on its own.
void CopyBatch::awaitDisk(Batch &batch)
{
    if (std::exchange(batch.isOnDisk, true))
        return;
    for (const Side side : bothSides) {
        if (!batch.flushes[side].valid() || batch.flushes[side].get())
            continue;
        for (size_t index = batch.start; index < batch.end(); ++index) {
            auto &moved = batch.copies[index - batch.start];
            if (moved && m_jobs[index].to == side)
                moved->isWhole = false;
        }
    }
}

void CopyBatch::discard(size_t index)
{
    if (const auto moved = staged(index); moved && *moved)
        std::ignore = m_connections[m_jobs[index].to]->removeFile(
            std::exchange(*moved, std::nullopt)->partialCopy);
}

std::optional<MovedCopy> *CopyBatch::staged(size_t index)
{
    for (Batch &batch : m_batches) {
        if (index >= batch.start && index < batch.end())
            return &batch.copies[index - batch.start];
    }
    return nullptr;
}
