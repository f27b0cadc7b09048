#pragma once

#include "engine/Side.h"
#include "engine/transfer/CopyPlan.h"
#include "engine/transfer/Place.h"
#include "engine/transfer/Transfer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class RunContext;

/// Moves the bytes of the copies that a run is about to make, on connections of their own, while
/// the run's thread makes every change itself and in its own order. Each worker copies to partial
/// copies of its own, two of them, and keeps each until the run's thread has renamed or removed it.
///
/// A copy that could not start here, or was cut off on its way, the run's thread makes itself.
class TransferPool
{
public:
    using Job = CopyPlan::Job;
    using Progress = std::function<void(qint64 done, qint64 size)>;

    /// The run's thread holds this while it puts the copy in place; the worker keeps the partial
    /// copy for it meanwhile.
    class Ticket
    {
    public:
        Ticket(TransferPool &pool, size_t index, std::optional<MovedCopy> moved);
        ~Ticket();
        Q_DISABLE_COPY_MOVE(Ticket)

        /// Nothing when the copy did not start.
        const MovedCopy *moved() const { return m_moved ? &*m_moved : nullptr; }

    private:
        TransferPool &m_pool;
        size_t m_index;
        std::optional<MovedCopy> m_moved;
    };

    /// Starts up to `workers` threads for the plan's jobs, of a run of the task, each with partial
    /// copies of its own and with connections that it makes with `makers`. Slot 0 is the run's own.
    TransferPool(PerSide<Place::ConnectionMaker> makers, QString taskId, int workers, CopyPlan plan,
                 RunContext &run);
    /// Ends as finish() does.
    ~TransferPool();
    Q_DISABLE_COPY_MOVE(TransferPool)

    /// Drops the jobs that are left and waits for the workers, which end the copies under way at
    /// their next block. Whatever they copied that was not taken is removed where it can be.
    void finish();
    /// Moves the bytes of a job to a partial copy, beside the run, on `connections`. Nothing when
    /// the copy could not start.
    [[nodiscard]] static std::optional<MovedCopy> moveAhead(TransferConnections &connections,
                                                            const Job &job,
                                                            const QString &partialCopy,
                                                            const Transfer::GoOn &goOn);

    /// Waits until the copy of `path` has moved, or found that it cannot start. Nothing when it was
    /// not one of the jobs, or not of this origin. The jobs before it are not going to be taken.
    /// `progress` hears how far the copy is meanwhile.
    [[nodiscard]] std::unique_ptr<Ticket> take(Side to, const QString &originPath,
                                               const QString &path, const Progress &progress);
    /// Takes the copy at once if it is the next job and its bytes have moved, and otherwise leaves
    /// it as it is.
    [[nodiscard]] std::unique_ptr<Ticket> takeIfMoved(Side to, const QString &originPath,
                                                      const QString &path);
    /// Whether a copy was cut off on its way, so that its partial copy may have stayed behind
    /// where its connection was lost. Only final once finish() has returned, as it can cut off
    /// the copies that are still under way.
    bool hasCutOffCopies() const { return m_hasCutOffCopies; }
    /// How many copies have moved so far. A flush that begins now covers those, and so all whose
    /// MovedCopy::sequence is at most this.
    quint64 movedCount() const { return m_movedCount; }

private:
    class Worker;
    enum class State { Waiting, Moving, Moved, Taken, Released, Dropped };
    /// How far a job has got; `state` and `moved` are guarded by the mutex.
    struct JobState
    {
        State state = State::Waiting;
        std::optional<MovedCopy> moved;
        std::atomic<qint64> done = 0;
        std::atomic<qint64> size = 0;
        std::atomic<bool> isDropped = false;
    };

    void work(int number);
    std::optional<size_t> assign();
    [[nodiscard]] bool publish(size_t index, std::optional<MovedCopy> moved);
    [[nodiscard]] bool awaitRelease(size_t index);
    void release(size_t index);
    /// Takes a job away from whoever has it, unless the run's thread has; the mutex is held.
    void drop(size_t index);
    bool isPending(size_t index) const;
    /// Gives a job whose bytes have moved to the run's thread; the mutex is held.
    std::unique_ptr<Ticket> handOver(size_t index);

    PerSide<Place::ConnectionMaker> m_makers;
    QString m_taskId;
    RunContext &m_run;
    const CopyPlan m_plan;
    std::vector<JobState> m_states;
    size_t m_nextJob = 0;
    /// The first job that the run's thread has neither taken nor passed over.
    size_t m_nextTaken = 0;
    int m_workersLeft = 0;
    std::atomic<bool> m_hasCutOffCopies = false;
    std::atomic<quint64> m_movedCount = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_threads;
};
