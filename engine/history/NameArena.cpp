#include "engine/history/NameArena.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qsizetype lengthSize = sizeof(quint16);
/// The slots of the index of interned names when it is first made; always a power of two.
constexpr size_t minIndexSize = 1024;

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit < 0xDC00;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit < 0xE000;
}

} // namespace

quint32 NameArena::add(QUtf8StringView name)
{
    Q_ASSERT(name.size() <= maxNameSize);
    if (name.isEmpty())
        return emptyName;
    const qsizetype recordSize = lengthSize + name.size();
    if (m_used + recordSize > chunkSize) {
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(chunkSize));
        // The first bytes of all are the empty name's.
        m_used = m_chunks.size() == 1 ? lengthSize : 0;
    }
    char *record = m_chunks.back().get() + m_used;
    qToUnaligned(quint16(name.size()), record);
    std::memcpy(record + lengthSize, name.data(), name.size());
    const auto id = quint32((m_chunks.size() - 1) << chunkBits | m_used);
    m_used += recordSize;
    return id;
}

quint32 NameArena::intern(QUtf8StringView name)
{
    if (name.isEmpty())
        return emptyName;
    if ((m_indexed + 1) * 4 > qsizetype(m_index.size()) * 3)
        growIndex(std::max(minIndexSize, m_index.size() * 2));
    const size_t mask = m_index.size() - 1;
    for (size_t slot = hash(name) & mask;; slot = (slot + 1) & mask) {
        if (m_index[slot] == 0) {
            const quint32 id = add(name);
            m_index[slot] = id + 1;
            ++m_indexed;
            return id;
        }
        if (this->name(m_index[slot] - 1) == name)
            return m_index[slot] - 1;
    }
}

// Growing by doubling would hash each name of a large tree about twice more. The second tree of a
// run shares nearly all its names with the first, so room for both would leave half unused.
void NameArena::reserveForInterning(qsizetype count)
{
    size_t size = std::max(minIndexSize, m_index.size());
    while (qsizetype(size) * 3 < count * 4)
        size *= 2;
    if (size > m_index.size())
        growIndex(size);
}

void NameArena::stopInterning()
{
    m_index = {};
    m_indexed = 0;
}

QUtf8StringView NameArena::name(quint32 id) const
{
    if (id == emptyName)
        return {};
    const char *record = m_chunks[id >> chunkBits].get() + (id & (chunkSize - 1));
    return {record + lengthSize, qFromUnaligned<quint16>(record)};
}

void NameArena::growIndex(size_t size)
{
    std::vector<quint32> old = std::exchange(m_index, std::vector<quint32>(size));
    const size_t mask = m_index.size() - 1;
    for (const quint32 entry : old) {
        if (entry == 0)
            continue;
        size_t slot = hash(name(entry - 1)) & mask;
        while (m_index[slot] != 0)
            slot = (slot + 1) & mask;
        m_index[slot] = entry;
    }
}

// FNV-1a: names are short, and most differ in their last characters.
size_t NameArena::hash(QUtf8StringView name)
{
    size_t value = 14695981039346656037ULL;
    for (const char character : name) {
        value ^= quint8(character);
        value *= 1099511628211ULL;
    }
    return value ^ (value >> 29);
}

namespace {

/// Reads the UTF-16 code units of a name in UTF-8, from the start of a character on.
class Utf16Units
{
public:
    Utf16Units(QUtf8StringView name, qsizetype position)
        : m_name(name)
        , m_position(position)
    {}

    /// -1 at the end.
    int next()
    {
        if (m_low) {
            return std::exchange(m_low, 0);
        }
        if (m_position == m_name.size())
            return -1;
        const auto lead = quint8(m_name[m_position++]);
        if (lead < 0x80)
            return lead;
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        char32_t code = lead & (0x3F >> extra);
        for (int i = 0; i < extra && m_position < m_name.size(); ++i)
            code = code << 6 | (quint8(m_name[m_position++]) & 0x3F);
        if (code < 0x10000)
            return int(code);
        m_low = 0xDC00 + ((code - 0x10000) & 0x3FF);
        return 0xD800 + int((code - 0x10000) >> 10);
    }

private:
    QUtf8StringView m_name;
    qsizetype m_position;
    int m_low = 0;
};

bool isContinuation(quint8 byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

// UTF-8 orders as code points do, and so as UTF-16 does up to U+D7FF. Beyond that, where the
// characters beyond U+FFFF, or lone surrogates, meet U+E000 to U+FFFF, the units decide.
int compareNames(QUtf8StringView left, QUtf8StringView right)
{
    const qsizetype common = std::min(left.size(), right.size());
    const auto *a = reinterpret_cast<const quint8 *>(left.data());
    const auto *b = reinterpret_cast<const quint8 *>(right.data());
    qsizetype i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    if (i == common)
        return left.size() == right.size() ? 0 : left.size() < right.size() ? -1 : 1;
    qsizetype start = i;
    while (start > 0 && isContinuation(a[start]))
        --start;
    if (a[start] < 0xED && b[start] < 0xED)
        return a[i] < b[i] ? -1 : 1;
    Utf16Units leftUnits(left, start);
    Utf16Units rightUnits(right, start);
    for (;;) {
        const int x = leftUnits.next();
        const int y = rightUnits.next();
        if (x != y)
            return x < y ? -1 : 1;
        if (x < 0)
            return 0;
    }
}

void toUtf8(QStringView name, std::string &out)
{
    out.clear();
    out.reserve(name.size() * 3);
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t code = name[i].unicode();
        if (code < 0x80) {
            out.push_back(char(code));
            continue;
        }
        if (isHighSurrogate(char16_t(code)) && i + 1 < name.size()
            && isLowSurrogate(name[i + 1].unicode()))
            code = 0x10000 + ((code - 0xD800) << 10) + (name[++i].unicode() - 0xDC00);
        if (code < 0x800) {
            out.push_back(char(0xC0 | code >> 6));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | code >> 12));
            out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        } else {
            out.push_back(char(0xF0 | code >> 18));
            out.push_back(char(0x80 | (code >> 12 & 0x3F)));
            out.push_back(char(0x80 | (code >> 6 & 0x3F)));
        }
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

QString fromUtf8(QUtf8StringView name)
{
    QString text;
    text.reserve(name.size());
    appendUtf8(text, name);
    return text;
}

void appendUtf8(QString &text, QUtf8StringView name)
{
    Utf16Units units(name, 0);
    for (int unit = units.next(); unit >= 0; unit = units.next())
        text.append(QChar(char16_t(unit)));
}
