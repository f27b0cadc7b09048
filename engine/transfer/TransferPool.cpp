#include "engine/transfer/TransferPool.h"

#include "engine/Logging.h"
#include "engine/Reserved.h"
#include "engine/RunContext.h"
#include "engine/StreamCopy.h"

namespace {

constexpr std::chrono::milliseconds progressInterval(100);

const char *nameOf(Side side)
{
    return side == Side::Source ? "Source" : "Target";
}

/// The words for each Transfer::Outcome, for the trace.
constexpr const char *outcomes[] = {
    "its origin missing",         "its origin lost", "its origin unreadable",
    "its destination unwritable", "cut off",         "whole"};

} // namespace

/// One worker, whose connections it makes, uses and ends in its own thread.
class TransferPool::Worker
{
public:
    /// Worker `number`, from 1, has the slots 2 * number - 1 and 2 * number.
    Worker(TransferPool &pool, int number)
        : m_pool(pool)
        , m_partialCopies{Reserved::partialCopy(pool.m_taskId, 2 * number - 1),
                          Reserved::partialCopy(pool.m_taskId, 2 * number)}
        , m_connections(pool.m_makers)
    {}

    /// Moves the copy to one of the two partial copies. Nothing when the copy could not start.
    std::optional<MovedCopy> move(const Job &job, JobState &state, size_t half);
    /// Frees the partial copy for the next job, removing it unless the run's thread took it.
    void finish(Side side, bool isTaken, size_t half);

private:
    TransferPool &m_pool;
    const std::array<QString, 2> m_partialCopies;
    TransferConnections m_connections;
};

std::optional<MovedCopy> TransferPool::Worker::move(const Job &job, JobState &state, size_t half)
{
    const auto goOn = [&](qint64 done, qint64 size) {
        state.size = size;
        state.done = done;
        return !m_pool.m_run.isCancelled() && !state.isDropped;
    };
    return moveAhead(m_connections, job, m_partialCopies[half], goOn);
}

// Nothing is tried twice here: the run's thread tries once more, in its own way, what did not
// start.
std::optional<MovedCopy> TransferPool::moveAhead(TransferConnections &connections, const Job &job,
                                                 const QString &partialCopy,
                                                 const Transfer::GoOn &goOn)
{
    IConnection *origin = connections.connected(opposite(job.to));
    IConnection *destination = connections.connected(job.to);
    if (!origin || !destination)
        return std::nullopt;
    if (job.needsFreeName) {
        const auto info = destination->fileInfo(job.path);
        if (!info || info->exists())
            return std::nullopt;
    }

    Transfer transfer(*origin, job.originPath, *destination, partialCopy);
    const Transfer::Outcome outcome = transfer.run([](IConnection &) { return false; }, goOn);
    qCDebug(lcTransfers).noquote() << "moved" << job.path << "ahead to" << nameOf(job.to)
                                   << outcomes[outcome] << transfer.reason();
    if (outcome == Transfer::Whole)
        return MovedCopy{true, partialCopy, transfer.written()};
    connections.suspect();
    if (outcome == Transfer::Torn)
        return MovedCopy{false, partialCopy, std::nullopt};
    return std::nullopt;
}

// A copy that was taken has been renamed into place or removed by then.
void TransferPool::Worker::finish(Side side, bool isTaken, size_t half)
{
    IConnection *connection = m_connections.existing(side);
    if (!connection)
        return;
    if (isTaken)
        connection->noteFileChange(m_partialCopies[half], false);
    else
        std::ignore = connection->removeFile(m_partialCopies[half]);
}

TransferPool::Ticket::Ticket(TransferPool &pool, size_t index, std::optional<MovedCopy> moved)
    : m_pool(pool)
    , m_index(index)
    , m_moved(std::move(moved))
{}

TransferPool::Ticket::~Ticket()
{
    m_pool.release(m_index);
}

TransferPool::TransferPool(PerSide<Place::ConnectionMaker> makers, QString taskId, int workers,
                           CopyPlan plan, RunContext &run)
    : m_makers(std::move(makers))
    , m_taskId(std::move(taskId))
    , m_run(run)
    , m_plan(std::move(plan))
    , m_states(m_plan.size())
{
    const int count = int(std::min<size_t>(workers, m_plan.size()));
    m_workersLeft = count;
    for (int number = 1; number <= count; ++number)
        m_threads.emplace_back([this, number] { work(number); });
}

TransferPool::~TransferPool()
{
    finish();
}

void TransferPool::finish()
{
    {
        const std::scoped_lock lock(m_mutex);
        for (size_t index = 0; index < m_plan.size(); ++index)
            drop(index);
    }
    for (std::thread &thread : std::exchange(m_threads, {}))
        thread.join();
}

// A worker moves its next copy while the run's thread puts its last one in place. It begins a job
// only once it has a partial copy free, so that a job that it has begun never waits for the run.
void TransferPool::work(int number)
{
    Worker worker(*this, number);
    std::array<std::optional<size_t>, 2> held;
    const auto settle = [&](size_t half) {
        if (const auto index = std::exchange(held[half], std::nullopt))
            worker.finish(m_plan.to(*index), awaitRelease(*index), half);
    };
    for (size_t half = 0;; half = 1 - half) {
        settle(half);
        const auto index = assign();
        if (!index)
            break;
        auto moved = worker.move(m_plan.job(*index), m_states[*index], half);
        const bool hasCopy = moved.has_value();
        if (hasCopy && !moved->isWhole)
            m_hasCutOffCopies = true;
        if (publish(*index, std::move(moved)) && hasCopy)
            held[half] = *index;
        else if (hasCopy)
            worker.finish(m_plan.to(*index), false, half);
    }
    settle(0);
    settle(1);
    const std::scoped_lock lock(m_mutex);
    --m_workersLeft;
    m_changed.notify_all();
}

std::optional<size_t> TransferPool::assign()
{
    const std::scoped_lock lock(m_mutex);
    while (m_nextJob < m_plan.size() && m_states[m_nextJob].state == State::Dropped)
        ++m_nextJob;
    if (m_nextJob == m_plan.size() || m_run.isCancelled())
        return std::nullopt;
    m_states[m_nextJob].state = State::Moving;
    return m_nextJob++;
}

bool TransferPool::publish(size_t index, std::optional<MovedCopy> moved)
{
    const std::scoped_lock lock(m_mutex);
    JobState &state = m_states[index];
    if (state.state == State::Dropped)
        return false;
    state.state = State::Moved;
    state.moved = std::move(moved);
    // The worker has closed the copy, so a flush that begins after this covers it.
    if (state.moved)
        state.moved->sequence = ++m_movedCount;
    m_changed.notify_all();
    return true;
}

bool TransferPool::awaitRelease(size_t index)
{
    std::unique_lock lock(m_mutex);
    JobState &state = m_states[index];
    while (state.state == State::Moved || state.state == State::Taken)
        m_changed.wait(lock);
    return state.state == State::Released;
}

void TransferPool::release(size_t index)
{
    const std::scoped_lock lock(m_mutex);
    m_states[index].state = State::Released;
    m_changed.notify_all();
}

void TransferPool::drop(size_t index)
{
    JobState &state = m_states[index];
    if (state.state == State::Taken || state.state == State::Released)
        return;
    if (state.state != State::Dropped)
        qCDebug(lcTransfers).noquote() << "dropped" << m_plan.path(index);
    state.state = State::Dropped;
    state.isDropped = true;
    m_changed.notify_all();
}

// A job that no worker has begun waits only while some worker may still begin it.
bool TransferPool::isPending(size_t index) const
{
    const State state = m_states[index].state;
    return state == State::Moving
           || (state == State::Waiting && m_workersLeft > 0 && !m_run.isCancelled());
}

std::unique_ptr<TransferPool::Ticket> TransferPool::handOver(size_t index)
{
    m_nextTaken = index + 1;
    m_states[index].state = State::Taken;
    qCDebug(lcTransfers).noquote() << "handed" << m_plan.path(index) << "over"
                                   << (m_states[index].moved ? "with its bytes" : "to be made");
    return std::make_unique<Ticket>(*this, index, std::move(m_states[index].moved));
}

std::unique_ptr<TransferPool::Ticket> TransferPool::take(Side to, const QString &originPath,
                                                         const QString &path,
                                                         const Progress &progress)
{
    const auto found = m_plan.find(to, path);
    if (!found)
        return nullptr;
    const size_t index = *found;

    std::unique_lock lock(m_mutex);
    for (; m_nextTaken < index; ++m_nextTaken)
        drop(m_nextTaken);
    m_nextTaken = std::max(m_nextTaken, index + 1);
    if (!m_plan.readsFrom(index, originPath))
        drop(index);
    JobState &state = m_states[index];
    while (isPending(index)) {
        m_changed.wait_for(lock, progressInterval);
        lock.unlock();
        progress(state.done, state.size);
        lock.lock();
    }
    if (state.state != State::Moved) {
        drop(index);
        return nullptr;
    }
    return handOver(index);
}

std::unique_ptr<TransferPool::Ticket> TransferPool::takeIfMoved(Side to, const QString &originPath,
                                                                const QString &path)
{
    const auto found = m_plan.find(to, path);
    if (!found)
        return nullptr;
    const size_t index = *found;
    std::unique_lock lock(m_mutex);
    JobState &state = m_states[index];
    if (index != m_nextTaken || !m_plan.readsFrom(index, originPath))
        return nullptr;
    // A small file that is on its way is there within a round trip or two, as its rename would be.
    while (state.state == State::Moving && m_plan.fileSize(index) <= copyBlockSize
           && !m_run.isCancelled())
        m_changed.wait_for(lock, progressInterval);
    return state.state == State::Moved ? handOver(index) : nullptr;
}
