#pragma once

#include "engine/actions/TransferPool.h"

#include <chrono>

/// Holds back the copies to locations that keep what they write in memory for a while. A batch of
/// them waits under partial copies until one flush has put them all on the disk, and only then
/// does each take its real name, in its turn. A power cut thus leaves every copy whole under its
/// name, or a partial copy that the next run removes.
///
/// The run's thread moves the bytes itself, on the run's own connections, as it comes to the
/// first copy of each batch.
class CopyBatch
{
public:
    using Job = TransferPool::Job;
    /// The bytes done of the current file and its size, and the bytes of the batch before it.
    using Progress = std::function<void(qint64 done, qint64 size, qint64 batchDone)>;

    /// A batch ends at the first copy that takes it over one of these. One flush a second costs
    /// little, and what a batch holds back is never much to copy again after a cut.
    static constexpr int maxCount = 1000;
    static constexpr qint64 maxBytes = 256 * 1024 * 1024;
    static constexpr std::chrono::milliseconds maxTime{1000};

    /// Borrows the connections. The jobs are in the order of the run's copies, of a run of the
    /// task, and each has a partial copy of its own while its batch waits; slot 0 stays the run's.
    CopyBatch(PerSide<IConnection *> connections, const QString &taskId, std::vector<Job> jobs,
              RunContext &run, Progress progress);
    /// Removes the partial copies that were not taken.
    ~CopyBatch();
    Q_DISABLE_COPY_MOVE(CopyBatch)

    /// The copy of `path`, on the disk under its partial copy, which is then the caller's to put
    /// in place or to remove. Nothing when it was not one of the jobs, not of this origin, or did
    /// not start. The jobs before it are not going to be taken.
    [[nodiscard]] std::optional<MovedCopy> take(Side to, const QString &originPath,
                                                const QString &path);

private:
    void stage(size_t first);
    std::optional<MovedCopy> move(const Job &job, const QString &partialCopy, qint64 batchDone);
    void discard(size_t index);
    bool isStaged(size_t index) const;

    PerSide<IConnection *> m_connections;
    QString m_taskId;
    RunContext &m_run;
    Progress m_progress;
    const std::vector<Job> m_jobs;
    PerSide<QHash<QString, size_t>> m_indexes;
    /// The first job that has been neither taken nor passed over.
    size_t m_next = 0;
    /// The copies of the batch that begins with this job, where they have moved.
    size_t m_batchStart = 0;
    std::vector<std::optional<MovedCopy>> m_batch;
};
