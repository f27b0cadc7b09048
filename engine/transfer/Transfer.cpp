#include "engine/transfer/Transfer.h"

#include "engine/Logging.h"
#include "engine/RunContext.h"
#include "engine/StreamCopy.h"
#include "engine/history/FileSnapshot.h"

using Brackwin::FileInfo;

namespace {

std::unique_ptr<IFileStream> validOrNull(std::unique_ptr<IFileStream> stream)
{
    return stream->isValid() ? std::move(stream) : nullptr;
}

} // namespace

Transfer::Transfer(IConnection &origin, QString originPath, IConnection &destination,
                   QString partialCopy)
    : m_origin(origin)
    , m_originPath(std::move(originPath))
    , m_destination(destination)
    , m_partialCopy(std::move(partialCopy))
{}

template<typename Call>
auto Transfer::retry(IConnection &connection, const Recover &recover, Call call)
{
    return callTwiceIfNeeded(call, [&] { return recover(connection); });
}

Transfer::Outcome Transfer::run(const Recover &recover, const GoOn &goOn)
{
    m_written.reset();
    m_reason.clear();
    bool hasAnswered = true;
    const auto original = retry(m_origin, recover, [&] {
        const auto info = m_origin.fileInfo(m_originPath);
        hasAnswered = info.has_value();
        return info && info->isFile() ? info : std::nullopt;
    });
    if (!original && !hasAnswered)
        m_reason = m_origin.failureReason();
    if (!original)
        return hasAnswered ? SourceMissing : SourceLost;
    auto reader =
        retry(m_origin, recover, [&] { return validOrNull(m_origin.openRead(m_originPath)); });
    if (!reader) {
        m_reason = m_origin.failureReason();
        return SourceUnreadable;
    }
    auto writer =
        retry(m_destination, recover, [&] { return createPartialCopy(original->permissions()); });
    if (!writer)
        return TargetUnwritable;

    const bool complete = copy(*reader, *writer, original->size(), goOn);
    reader.reset();
    writer.reset();
    return complete && isUnchanged(*original, recover) ? Whole : Torn;
}

// Created exclusively, the copy cannot be anyone else's file, nor a link to one.
std::unique_ptr<IFileStream> Transfer::createPartialCopy(std::optional<uint> permissions)
{
    const IConnection::WriteOptions options{.exclusive = true, .permissions = permissions};
    if (auto stream = validOrNull(m_destination.openWrite(m_partialCopy, options)))
        return stream;
    // The name is the caller's own, and may still hold what an earlier copy of it has left.
    m_reason = m_destination.failureReason();
    if (!m_destination.removeFile(m_partialCopy))
        return nullptr;
    auto stream = validOrNull(m_destination.openWrite(m_partialCopy, options));
    if (!stream)
        m_reason = m_destination.failureReason();
    return stream;
}

bool Transfer::copy(IFileStream &reader, IFileStream &writer, qint64 size, const GoOn &goOn)
{
    const auto copied =
        copyStream(reader, writer, [&](qint64 done) { return done <= size && goOn(done, size); });
    const bool complete = copied == size && writer.close() && reader.close();
    m_written = complete ? writer.closedInfo() : std::nullopt;
    if (!complete)
        m_reason =
            !writer.failureReason().isEmpty() ? writer.failureReason() : reader.failureReason();
    return complete;
}

// An edit between two blocks would give a mixture of two versions, even at the same size.
bool Transfer::isUnchanged(const FileInfo &before, const Recover &recover)
{
    if (before.size() <= copyBlockSize)
        return true;
    const auto after = retry(m_origin, recover, [&] { return m_origin.fileInfo(m_originPath); });
    if (after && isVersion(*after, FileSnapshot(before)))
        return true;
    m_reason = "it changed while it was copied";
    return false;
}

TransferConnections::~TransferConnections()
{
    for (const Side side : bothSides) {
        if (m_connections[side]) {
            m_connections[side]->setBusy(false);
            m_connections[side]->disconnect();
        }
    }
}

IConnection *TransferConnections::connected(Side side)
{
    auto &connection = m_connections[side];
    if (m_isLost[side])
        return nullptr;
    if (!connection) {
        connection = m_makers[side]();
        m_isLost[side] = connection->connect() != IConnection::ConnectOk;
        connection->setBusy(!m_isLost[side]);
    } else if (std::exchange(m_isSuspect[side], false)) {
        m_isLost[side] = !connection->reconnect();
    } else {
        return connection.get();
    }
    qCDebug(lcTransfers, "copier %s the %s", m_isLost[side] ? "lost" : "connected to",
            side == Side::Source ? "Source" : "Target");
    return m_isLost[side] ? nullptr : connection.get();
}
