#pragma once

#include "engine/actions/TransferPool.h"

#include <chrono>
#include <deque>
#include <future>

/// Holds back the copies to locations that keep what they write in memory for a while. A batch of
/// them waits under partial copies until one flush has put them all on the disk, and only then
/// does each take its real name, in its turn. A power cut thus leaves every copy whole under its
/// name, or a partial copy that the next run removes.
///
/// The run's thread moves the bytes itself, on the run's own connections, and moves those of the
/// next batch while the disk writes the last one.
class CopyBatch
{
public:
    using Job = TransferPool::Job;
    /// The bytes done of the current file and its size, and the bytes of the batches before it
    /// that have moved but are not yet in place.
    using Progress = std::function<void(qint64 done, qint64 size, qint64 aheadDone)>;

    /// A batch ends at the first copy that would take it over one of these. What a batch holds
    /// back is never much to copy again after a cut.
    static constexpr int maxCount = 1000;
    static constexpr qint64 maxBytes = 256 * 1024 * 1024;
    static constexpr std::chrono::milliseconds maxTime{1000};

    /// Borrows the connections. The jobs are in the order of the run's copies, of a run of the
    /// task, and each has a partial copy of its own while it waits; slot 0 stays the run's.
    CopyBatch(PerSide<IConnection *> connections, const QString &taskId, std::vector<Job> jobs,
              RunContext &run, Progress progress);
    /// Waits for the flushes, and removes the partial copies that were not taken.
    ~CopyBatch();
    Q_DISABLE_COPY_MOVE(CopyBatch)

    /// The copy of `path`, on the disk under its partial copy, which is then the caller's to put
    /// in place or to remove. Nothing when it was not one of the jobs, not of this origin, or did
    /// not start. The jobs before it are not going to be taken.
    [[nodiscard]] std::optional<MovedCopy> take(Side to, const QString &originPath,
                                                const QString &path);

private:
    struct Batch
    {
        size_t start = 0;
        /// The slot of the first partial copy. The next batch has slots of its own.
        int firstSlot = 1;
        std::vector<std::optional<MovedCopy>> copies;
        PerSide<std::future<bool>> flushes;
        bool isOnDisk = false;

        size_t end() const { return start + copies.size(); }
    };

    /// `ahead` is what has moved of the copies before it that are not yet in place.
    Batch stage(size_t first, int firstSlot, qint64 ahead);
    void stageNext(size_t index);
    static std::future<bool> startFlush(IConnection::Flush flush);
    std::optional<MovedCopy> move(const Job &job, const QString &partialCopy, qint64 aheadDone);
    void awaitDisk(Batch &batch);
    void discard(size_t index);
    std::optional<MovedCopy> *staged(size_t index);

    PerSide<IConnection *> m_connections;
    QString m_taskId;
    RunContext &m_run;
    Progress m_progress;
    const std::vector<Job> m_jobs;
    PerSide<QHash<QString, size_t>> m_indexes;
    /// The first job that has been neither taken nor passed over.
    size_t m_next = 0;
    /// The one that the run is taking copies from, and the next one.
    std::deque<Batch> m_batches;
};
