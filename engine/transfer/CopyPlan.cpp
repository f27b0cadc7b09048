#include "engine/transfer/CopyPlan.h"

#include "engine/history/NameArena.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {

/// Large enough that few copies straddle chunks, small enough that an unused end costs little.
constexpr size_t chunkSize = 256 * 1024;
constexpr qint64 maxFileSize = (qint64(1) << 60) - 1;

void appendLength(char *&out, size_t length)
{
    for (; length >= 0x80; length >>= 7)
        *out++ = char(0x80 | (length & 0x7F));
    *out++ = char(length);
}

size_t readLength(const char *&in)
{
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*in++);
        length |= size_t(byte & 0x7F) << shift;
        if (byte < 0x80)
            return length;
    }
}

size_t lengthSize(size_t length)
{
    size_t size = 1;
    for (; length >= 0x80; length >>= 7)
        ++size;
    return size;
}

// FNV-1a over the bytes, which differ most in the last characters of a path.
size_t hashOf(Side to, QUtf8StringView path)
{
    quint64 value = to == Side::Source ? 14695981039346656037ULL : 1469598103934665603ULL;
    for (const char character : path) {
        value ^= quint8(character);
        value *= 1099511628211ULL;
    }
    return size_t(value ^ (value >> 29));
}

std::string utf8(QStringView text)
{
    std::string bytes;
    toUtf8(text, bytes);
    return bytes;
}

} // namespace

CopyPlan CopyPlan::Builder::finish()
{
    m_plan.buildIndex();
    return std::exchange(m_plan, {});
}

// A copy's bytes are the lengths of its path, of its new folder and of its own origin, if it
// has one, and then the path and the origin.
void CopyPlan::add(const Job &job)
{
    static_assert(sizeof(Record) == 16);
    Q_ASSERT(job.newFolder.isEmpty() || job.path.startsWith(job.newFolder + u'/'));
    const std::string path = utf8(job.path);
    const bool hasOwnOrigin = job.originPath != job.path;
    const std::string origin = hasOwnOrigin ? utf8(job.originPath) : std::string();
    const size_t newFolder = job.newFolder.isEmpty() ? 0 : utf8(job.newFolder).size();

    size_t size = lengthSize(path.size()) + lengthSize(newFolder) + path.size();
    if (hasOwnOrigin)
        size += lengthSize(origin.size()) + origin.size();
    quint64 at = 0;
    char *out = store(size, at);
    appendLength(out, path.size());
    appendLength(out, newFolder);
    if (hasOwnOrigin)
        appendLength(out, origin.size());
    std::memcpy(out, path.data(), path.size());
    if (hasOwnOrigin)
        std::memcpy(out + path.size(), origin.data(), origin.size());

    Q_ASSERT(m_records.size() < std::numeric_limits<quint32>::max());
    m_records.push_back({at, quint64(std::clamp<qint64>(job.size, 0, maxFileSize)),
                         job.to == Side::Target, job.needsFreeName, job.replaces, hasOwnOrigin});
    ++m_counts[job.to];
}

// What the copies to the side took in the chunks stays there until the plan ends.
void CopyPlan::removeCopiesTo(Side side)
{
    const bool isTarget = side == Side::Target;
    std::erase_if(m_records,
                  [isTarget](const Record &record) { return bool(record.isToTarget) == isTarget; });
    m_counts[side] = 0;
}

// Made once, when all copies are known, and a quarter of its slots stay free.
void CopyPlan::buildIndex()
{
    m_slotCount = m_records.size() + m_records.size() / 3 + 1;
    m_slots = std::make_unique<quint32[]>(m_slotCount);
    for (size_t index = 0; index < m_records.size(); ++index) {
        const Side side = to(index);
        const QUtf8StringView path = paths(index).path;
        for (size_t slot = slotOf(side, path);; slot = (slot + 1) % m_slotCount) {
            const quint32 found = m_slots[slot];
            if (found == 0 || (to(found - 1) == side && paths(found - 1).path == path)) {
                m_slots[slot] = quint32(index + 1);
                break;
            }
        }
    }
}

char *CopyPlan::store(size_t size, quint64 &at)
{
    if (m_chunks.empty() || m_used + size > chunkSize) {
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(std::max(size, chunkSize)));
        m_used = 0;
    }
    Q_ASSERT(size <= std::numeric_limits<quint32>::max());
    at = quint64(m_chunks.size() - 1) << 32 | m_used;
    char *room = m_chunks.back().get() + m_used;
    // A chunk of one copy alone takes no other.
    m_used = size > chunkSize ? chunkSize : m_used + size;
    return room;
}

CopyPlan::Paths CopyPlan::paths(size_t index) const
{
    const Record &record = m_records[index];
    const char *in = m_chunks[record.at >> 32].get() + (record.at & 0xFFFFFFFF);
    const size_t pathSize = readLength(in);
    const size_t newFolderSize = readLength(in);
    const size_t originSize = record.hasOwnOrigin ? readLength(in) : 0;
    const QUtf8StringView path(in, qsizetype(pathSize));
    return {path,
            record.hasOwnOrigin ? QUtf8StringView(in + pathSize, qsizetype(originSize)) : path,
            path.first(qsizetype(newFolderSize))};
}

CopyPlan::Job CopyPlan::job(size_t index) const
{
    const Record &record = m_records[index];
    const Paths stored = paths(index);
    return {to(index),
            fromUtf8(stored.origin),
            fromUtf8(stored.path),
            bool(record.needsFreeName),
            bool(record.replaces),
            qint64(record.size),
            fromUtf8(stored.newFolder)};
}

Side CopyPlan::to(size_t index) const
{
    return m_records[index].isToTarget ? Side::Target : Side::Source;
}

qint64 CopyPlan::fileSize(size_t index) const
{
    return qint64(m_records[index].size);
}

QString CopyPlan::path(size_t index) const
{
    return fromUtf8(paths(index).path);
}

bool CopyPlan::readsFrom(size_t index, QStringView originPath) const
{
    const std::string bytes = utf8(originPath);
    return paths(index).origin == QUtf8StringView(bytes);
}

std::optional<size_t> CopyPlan::find(Side to, QStringView path) const
{
    if (m_slotCount == 0)
        return std::nullopt;
    const std::string bytes = utf8(path);
    const QUtf8StringView wanted(bytes);
    for (size_t slot = slotOf(to, wanted);; slot = (slot + 1) % m_slotCount) {
        const quint32 found = m_slots[slot];
        if (found == 0)
            return std::nullopt;
        if (this->to(found - 1) == to && paths(found - 1).path == wanted)
            return found - 1;
    }
}

size_t CopyPlan::slotOf(Side to, QUtf8StringView path) const
{
    return hashOf(to, path) % m_slotCount;
}
