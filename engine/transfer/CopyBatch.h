#pragma once

#include "engine/transfer/TransferPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

/// Holds back the copies to locations that keep what they write in memory for a while. A batch of
/// them waits under partial copies until one flush has put them all on the disk, and only then
/// does each take its real name, in its turn. A power cut thus leaves every copy whole under its
/// name, or a partial copy that the next run removes.
///
/// Several copiers move the bytes of a batch at once, each on connections of its own, while the
/// disk writes the last batch and the run's thread puts it in place. Each partial copy lies
/// beside the file that it is to become, so that the copiers work in folders of their own as
/// often as not, and each rename into place touches one folder. The copiers and the run's thread
/// meet once for each batch, not for each copy.
class CopyBatch
{
public:
    using Job = TransferPool::Job;
    /// The bytes that have moved of the batch that the run waits for and its size, and the bytes
    /// before it that have moved but are not yet in place.
    using Progress = std::function<void(qint64 done, qint64 size, qint64 aheadDone)>;

    /// A batch ends at the first copy that would take it over one of these. What a batch holds
    /// back is never much to copy again after a cut.
    static constexpr int maxCount = 1000;
    static constexpr qint64 maxBytes = 256 * 1024 * 1024;
    static constexpr std::chrono::milliseconds maxTime{1000};
    /// How many copies move at once. A small copy costs the system more in its folders than in
    /// its bytes, and copies in different folders take their turns there apart.
    static constexpr int copiers = 8;

    /// Borrows the connections, and makes more with `makers` for the copiers. The plan's jobs are
    /// the copies of a run of the task, and each has a partial copy of its own while it waits;
    /// slot 0 stays the run's.
    CopyBatch(PerSide<IConnection *> connections, PerSide<Place::ConnectionMaker> makers,
              const QString &taskId, CopyPlan plan, RunContext &run, Progress progress);
    /// Waits for the copiers and the flushes, and removes the partial copies that were not taken,
    /// and the folders made ahead of the run that it has not come to.
    ~CopyBatch();
    Q_DISABLE_COPY_MOVE(CopyBatch)

    /// The copy of `path`, on the disk under its partial copy, which is then the caller's to put
    /// in place or to remove. Nothing when it was not one of the jobs, not of this origin, or did
    /// not start. The jobs before it are not going to be taken.
    [[nodiscard]] std::optional<MovedCopy> take(Side to, const QString &originPath,
                                                const QString &path);
    /// Whether the folder was made ahead of the run for the copies in it. The run takes it as
    /// made in its turn; the folders that it does not take go at the end.
    [[nodiscard]] bool takeFolder(Side side, const QString &path);

private:
    struct Batch;

    /// Makes the folders of the next batch's copies, and hands it to the copiers.
    void stage(size_t first, qint64 ahead);
    void stageNext();
    void divide(Batch &batch) const;
    bool makeFolders(const Job &job);
    /// Waits until the copiers are done with the batch, telling how far they are meanwhile.
    void awaitStaged(Batch &batch);
    void awaitDisk(Batch &batch);
    void discard(size_t index);
    std::optional<MovedCopy> *staged(size_t index);
    void removeFoldersNotTaken();

    // What the copiers call, each in its own thread.
    void work();
    /// The next share of the batch that is being staged, from one offset to another, if any is
    /// left.
    std::optional<std::pair<size_t, size_t>> claim(Batch &batch);
    void finishStaging(Batch &batch);
    std::optional<MovedCopy> move(TransferConnections &connections, const Job &job,
                                  const QString &partialCopy, Batch &batch);

    PerSide<IConnection *> m_connections;
    PerSide<Place::ConnectionMaker> m_makers;
    QString m_taskId;
    RunContext &m_run;
    Progress m_progress;
    const CopyPlan m_plan;
    /// The first job that has been neither taken nor passed over.
    size_t m_next = 0;
    /// The one that the run is taking copies from, and the next one.
    std::deque<std::unique_ptr<Batch>> m_batches;
    /// The folders that the copies go to that the walk did not find, and whether the run has
    /// come to each; the batch made those that it has not.
    PerSide<QHash<QString, bool>> m_folders;
    PerSide<QSet<QString>> m_unmakeableFolders;

    std::mutex m_mutex;
    /// Wakes the copiers for a new batch, or for the end.
    std::condition_variable m_work;
    /// Wakes the run's thread when a batch is staged.
    std::condition_variable m_done;
    /// The batch that the copiers are to work on, and how many batches there have been.
    Batch *m_staging = nullptr;
    quint64 m_generation = 0;
    std::atomic<bool> m_isEnding = false;
    std::vector<std::thread> m_threads;
};
