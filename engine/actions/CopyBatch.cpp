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
    for (size_t index = m_next; index < m_batchStart + m_batch.size(); ++index)
        discard(index);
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
    if (m_jobs[index].originPath != originPath) {
        discard(index);
        return std::nullopt;
    }
    if (!isStaged(index))
        stage(index);
    return std::exchange(m_batch[index - m_batchStart], std::nullopt);
}

bool CopyBatch::isStaged(size_t index) const
{
    return index >= m_batchStart && index < m_batchStart + m_batch.size();
}

// The copies of a batch go in the run's order, so the first one of them goes into place as soon
// as the flush is over.
void CopyBatch::stage(size_t first)
{
    m_batchStart = first;
    m_batch.clear();
    const QDeadlineTimer deadline(maxTime);
    qint64 bytes = 0;
    PerSide<bool> isWritten;
    for (size_t index = first; index < m_jobs.size() && !m_run.isCancelled(); ++index) {
        const Job &job = m_jobs[index];
        const bool isFull = m_batch.size() >= size_t(maxCount) || bytes + job.size > maxBytes
                            || deadline.hasExpired();
        if (!m_batch.empty() && isFull)
            break;
        const QString partialCopy = Reserved::partialCopy(m_taskId, int(m_batch.size()) + 1);
        m_batch.push_back(move(job, partialCopy, bytes));
        isWritten[job.to] |= m_batch.back().has_value();
        bytes += job.size;
    }
    // A copy that is not known to be on the disk is as good as torn: the run's thread makes it once
    // more, and flushes it on its own.
    for (const Side side : bothSides) {
        if (!isWritten[side] || m_connections[side]->flush())
            continue;
        for (size_t index = first; index < m_batchStart + m_batch.size(); ++index) {
            auto &moved = m_batch[index - m_batchStart];
            if (moved && m_jobs[index].to == side)
                moved->isWhole = false;
        }
    }
}

std::optional<MovedCopy> CopyBatch::move(const Job &job, const QString &partialCopy,
                                         qint64 batchDone)
{
    IConnection &destination = *m_connections[job.to];
    if (job.needsFreeName) {
        const auto info = destination.fileInfo(job.path);
        if (!info || info->exists())
            return std::nullopt;
    }
    Transfer transfer(*m_connections[opposite(job.to)], job.originPath, destination, partialCopy);
    const auto goOn = [&](qint64 done, qint64 size) {
        m_progress(done, size, batchDone);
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

void CopyBatch::discard(size_t index)
{
    if (!isStaged(index))
        return;
    if (const auto moved = std::exchange(m_batch[index - m_batchStart], std::nullopt))
        std::ignore = m_connections[m_jobs[index].to]->removeFile(moved->partialCopy);
}
