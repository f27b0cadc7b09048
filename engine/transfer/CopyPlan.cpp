#include "engine/transfer/CopyPlan.h"

#include "engine/history/NameArena.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

/// Large enough that few copies straddle chunks, small enough that an unused end costs little.
constexpr size_t chunkSize = 256 * 1024;
constexpr qint64 maxFileSize = (qint64(1) << 60) - 1;

void appendLength(char *&out, quint64 length)
{
    for (; length >= 0x80; length >>= 7)
        *out++ = char(0x80 | (length & 0x7F));
    *out++ = char(length);
}

quint64 readLength(const char *&in)
{
    quint64 length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*in++);
        length |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80)
            return length;
    }
}

size_t lengthSize(quint64 length)
{
    size_t size = 1;
    for (; length >= 0x80; length >>= 7)
        ++size;
    return size;
}

/// The low bits of a copy's first number, below its size.
enum Flag : quint64 { IsToTarget = 1, NeedsFreeName = 2, Replaces = 4, HasOwnOrigin = 8 };
constexpr int flagBits = 4;

// FNV-1a, in pieces that make a path, which differ most in their last characters.
quint64 hashOn(quint64 value, QUtf8StringView bytes)
{
    for (const char character : bytes) {
        value ^= quint8(character);
        value *= 1099511628211ULL;
    }
    return value;
}

quint64 seedOf(Side to)
{
    return to == Side::Source ? 14695981039346656037ULL : 1469598103934665603ULL;
}

size_t finishHash(quint64 value)
{
    return size_t(value ^ (value >> 29));
}

std::string utf8(QStringView text)
{
    std::string bytes;
    toUtf8(text, bytes);
    return bytes;
}

quint32 offsetOf(quint64 at)
{
    return quint32(at & 0xFFFFFFFF);
}

/// The folder of a path, empty in the root, and its name there. A path that begins with its only
/// slash keeps it in its name, as an empty folder is the root.
std::pair<std::string_view, std::string_view> splitPath(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return {{}, path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

/// A copy's first number: its size, and its flags below it.
quint64 headOf(const CopyPlan::Job &job, bool hasOwnOrigin)
{
    const auto flag = [](bool isSet, Flag flag) { return isSet ? quint64(flag) : 0; };
    return quint64(std::clamp<qint64>(job.size, 0, maxFileSize)) << flagBits
           | flag(job.to == Side::Target, IsToTarget) | flag(job.needsFreeName, NeedsFreeName)
           | flag(job.replaces, Replaces) | flag(hasOwnOrigin, HasOwnOrigin);
}

} // namespace

CopyPlan CopyPlan::Builder::finish()
{
    m_plan.buildIndex();
    m_plan.m_lastFolder = {};
    return std::exchange(m_plan, {});
}

qsizetype CopyPlan::Stored::pathSize() const
{
    return folder.isEmpty() ? name.size() : folder.size() + 1 + name.size();
}

bool CopyPlan::Stored::isPath(QUtf8StringView path) const
{
    if (path.size() != pathSize())
        return false;
    if (folder.isEmpty())
        return path == name;
    return path.first(folder.size()) == folder && path[folder.size()] == '/'
           && path.last(name.size()) == name;
}

QString CopyPlan::Stored::path() const
{
    QString text;
    text.reserve(pathSize());
    appendUtf8(text, folder);
    if (!folder.isEmpty())
        text.append(u'/');
    appendUtf8(text, name);
    return text;
}

// A copy is its size and flags, the lengths of its name, of the way back to its folder (0 in the
// root), of its new folder and of its own origin if it has one, then its name and that origin.
// Its folder is its length and bytes, in the same chunk before it, which the copies into that
// folder that follow share.
void CopyPlan::add(const Job &job)
{
    Q_ASSERT(job.newFolder.isEmpty() || job.path.startsWith(job.newFolder + u'/'));
    const std::string path = utf8(job.path);
    const auto [folder, name] = splitPath(path);
    const bool hasOwnOrigin = job.originPath != job.path;
    const std::string origin = hasOwnOrigin ? utf8(job.originPath) : std::string();
    const size_t newFolder = job.newFolder.isEmpty() ? 0 : utf8(job.newFolder).size();
    const quint64 head = headOf(job, hasOwnOrigin);

    const auto copySize = [&](size_t back) {
        size_t size = lengthSize(head) + lengthSize(name.size()) + lengthSize(back)
                      + lengthSize(newFolder) + name.size();
        return hasOwnOrigin ? size + lengthSize(origin.size()) + origin.size() : size;
    };
    const size_t folderSize = folder.empty() ? 0 : lengthSize(folder.size()) + folder.size();
    size_t back = 0;
    bool sharesFolder = false;
    if (!folder.empty() && folder == m_lastFolder && !m_chunks.empty()
        && m_lastFolderAt >> 32 == m_chunks.size() - 1) {
        back = m_used - offsetOf(m_lastFolderAt);
        sharesFolder = m_used + copySize(back) <= chunkSize;
    }
    if (!folder.empty() && !sharesFolder)
        back = folderSize;

    const size_t size = copySize(back) + (back > 0 && !sharesFolder ? folderSize : 0);
    quint64 at = 0;
    char *out = store(size, at);
    if (back > 0 && !sharesFolder) {
        m_lastFolder = folder;
        m_lastFolderAt = at;
        appendLength(out, folder.size());
        out = std::copy(folder.begin(), folder.end(), out);
        at += folderSize;
    }
    appendLength(out, head);
    appendLength(out, name.size());
    appendLength(out, back);
    appendLength(out, newFolder);
    if (hasOwnOrigin)
        appendLength(out, origin.size());
    out = std::copy(name.begin(), name.end(), out);
    std::copy(origin.begin(), origin.end(), out);

    Q_ASSERT(m_records.size() < std::numeric_limits<quint32>::max());
    m_records.push_back(at);
    ++m_counts[job.to];
}

// What the copies to the side took in the chunks stays there until the plan ends.
void CopyPlan::removeCopiesTo(Side side)
{
    std::erase_if(m_records, [&](quint64 at) {
        const char *in = m_chunks[at >> 32].get() + offsetOf(at);
        return bool(readLength(in) & IsToTarget) == (side == Side::Target);
    });
    m_counts[side] = 0;
}

// Made once, when all copies are known, and a quarter of its slots stay free.
void CopyPlan::buildIndex()
{
    m_slotCount = m_records.size() + m_records.size() / 3 + 1;
    m_slots = std::make_unique<quint32[]>(m_slotCount);
    for (size_t index = 0; index < m_records.size(); ++index) {
        const Stored copy = stored(index);
        for (size_t slot = slotOf(copy);; slot = (slot + 1) % m_slotCount) {
            const quint32 found = m_slots[slot];
            if (found == 0) {
                m_slots[slot] = quint32(index + 1);
                break;
            }
            const Stored other = stored(found - 1);
            if (other.to == copy.to && other.folder == copy.folder && other.name == copy.name) {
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

CopyPlan::Stored CopyPlan::stored(size_t index) const
{
    const quint64 at = m_records[index];
    const char *const start = m_chunks[at >> 32].get() + offsetOf(at);
    const char *in = start;
    Stored copy;
    const quint64 head = readLength(in);
    copy.size = head >> flagBits;
    copy.to = head & IsToTarget ? Side::Target : Side::Source;
    copy.needsFreeName = head & NeedsFreeName;
    copy.replaces = head & Replaces;
    const size_t nameSize = readLength(in);
    const size_t back = readLength(in);
    copy.newFolderSize = readLength(in);
    const size_t originSize = head & HasOwnOrigin ? readLength(in) : 0;
    copy.name = QUtf8StringView(in, qsizetype(nameSize));
    if (head & HasOwnOrigin)
        copy.origin = QUtf8StringView(in + nameSize, qsizetype(originSize));
    if (back > 0) {
        const char *folder = start - back;
        const size_t folderSize = readLength(folder);
        copy.folder = QUtf8StringView(folder, qsizetype(folderSize));
    }
    return copy;
}

CopyPlan::Job CopyPlan::job(size_t index) const
{
    const Stored copy = stored(index);
    QString path = copy.path();
    QString origin = copy.origin ? fromUtf8(*copy.origin) : path;
    return {copy.to,
            std::move(origin),
            std::move(path),
            copy.needsFreeName,
            copy.replaces,
            qint64(copy.size),
            fromUtf8(copy.folder.first(qsizetype(copy.newFolderSize)))};
}

Side CopyPlan::to(size_t index) const
{
    return stored(index).to;
}

qint64 CopyPlan::fileSize(size_t index) const
{
    return qint64(stored(index).size);
}

QString CopyPlan::path(size_t index) const
{
    return stored(index).path();
}

bool CopyPlan::readsFrom(size_t index, const QString &originPath) const
{
    const Stored copy = stored(index);
    const std::string bytes = utf8(originPath);
    return copy.origin ? *copy.origin == QUtf8StringView(bytes) : copy.isPath(bytes);
}

std::optional<size_t> CopyPlan::find(Side to, const QString &path) const
{
    if (m_slotCount == 0)
        return std::nullopt;
    const std::string bytes = utf8(path);
    for (size_t slot = finishHash(hashOn(seedOf(to), bytes)) % m_slotCount;;
         slot = (slot + 1) % m_slotCount) {
        const quint32 found = m_slots[slot];
        if (found == 0)
            return std::nullopt;
        const Stored copy = stored(found - 1);
        if (copy.to == to && copy.isPath(bytes))
            return found - 1;
    }
}

size_t CopyPlan::slotOf(const Stored &copy) const
{
    quint64 value = seedOf(copy.to);
    if (!copy.folder.isEmpty())
        value = hashOn(hashOn(value, copy.folder), "/");
    return finishHash(hashOn(value, copy.name)) % m_slotCount;
}
