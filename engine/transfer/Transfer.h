#pragma once

#include "connection/IConnection.h"
#include "engine/Side.h"
#include "engine/transfer/Place.h"

#include <functional>

/// The bytes of one file, copied from a location to a partial copy in another, whose name the
/// caller has reserved. The partial copy is left to the caller, whatever the outcome.
class Transfer
{
public:
    /// How far it got. Before the partial copy is opened, nothing has been written. SourceLost is
    /// an origin that could not say whether the file is there, as when its connection is lost.
    enum Outcome { SourceMissing, SourceLost, SourceUnreadable, TargetUnwritable, Torn, Whole };
    /// Called for a connection whose call has failed; true when the call is worth one more try.
    using Recover = std::function<bool(IConnection &)>;
    /// Gets the bytes done and the size of the file after each block; false ends the transfer.
    using GoOn = std::function<bool(qint64 done, qint64 size)>;

    Transfer(IConnection &origin, QString originPath, IConnection &destination,
             QString partialCopy);

    [[nodiscard]] Outcome run(const Recover &recover, const GoOn &goOn);
    /// What the destination said of a whole copy as it closed it, if it did.
    std::optional<Brackwin::FileInfo> written() const { return m_written; }
    /// Why it did not get further, as the system or the server said, where it did.
    QString reason() const { return m_reason; }

private:
    template<typename Call>
    auto retry(IConnection &connection, const Recover &recover, Call call);
    std::unique_ptr<IFileStream> createPartialCopy(std::optional<uint> permissions);
    bool copy(IFileStream &reader, IFileStream &writer, qint64 size, const GoOn &goOn);
    bool isUnchanged(const Brackwin::FileInfo &before, const Recover &recover);

    IConnection &m_origin;
    QString m_originPath;
    IConnection &m_destination;
    QString m_partialCopy;
    std::optional<Brackwin::FileInfo> m_written;
    QString m_reason;
};

/// A copy whose bytes have moved before its turn came.
struct MovedCopy
{
    /// Whether the partial copy is whole; if not, it failed after it was opened.
    bool isWhole = false;
    QString partialCopy;
    std::optional<Brackwin::FileInfo> written;
    /// Whether a flush has put it on the disk since it moved.
    bool isOnDisk = false;
    /// Its place among the copies that have moved beside the run, from 1: a flush that begins
    /// once the n-th has moved covers it.
    quint64 sequence = 0;
};

/// The connections of a thread that moves copies beside the run's own, which it makes, uses and
/// ends itself.
class TransferConnections
{
public:
    explicit TransferConnections(const PerSide<Place::ConnectionMaker> &makers)
        : m_makers(makers)
    {}
    ~TransferConnections();
    Q_DISABLE_COPY_MOVE(TransferConnections)

    /// Connects at the first use. Null once the location has refused, which leaves the copies to
    /// the other threads and to the run's.
    IConnection *connected(Side side);
    /// The connection as it is, without a try to connect; null when there is none to use.
    IConnection *existing(Side side) const
    {
        return m_isLost[side] ? nullptr : m_connections[side].get();
    }
    /// After a copy that failed on its way, each is reconnected before it is used again.
    void suspect() { m_isSuspect = {true, true}; }

private:
    const PerSide<Place::ConnectionMaker> &m_makers;
    PerSide<std::unique_ptr<IConnection>> m_connections;
    /// Not to be tried again in this run.
    PerSide<bool> m_isLost;
    /// To be reconnected before it is used again.
    PerSide<bool> m_isSuspect;
};
