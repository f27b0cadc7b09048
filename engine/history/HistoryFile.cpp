#include "engine/history/HistoryFile.h"

#include "connection/IConnection.h"
#include "engine/Reserved.h"
#include "engine/history/FileNode.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr QStringView marker = u"3ecbdeff-46d2-4001-bc24-98bafa49ccfb";

constexpr quint32 nullString = 0xFFFFFFFF;
constexpr quint32 nullDay = 0;
constexpr quint32 nullTime = 0xFFFFFFFF;
constexpr qint8 localTimeSpec = -1;
constexpr qint8 utcSpec = 2;

constexpr qint64 msecsPerDay = 86'400'000;
constexpr qint64 julianDayOfEpoch = 2'440'588;
constexpr qint64 earliestDate = (1 - julianDayOfEpoch) * msecsPerDay;
constexpr qint64 latestDate = (0xFFFFFFFF - julianDayOfEpoch) * msecsPerDay;

constexpr qsizetype snapshotRecordSize = 19;
/// A node without snapshots: an empty name, the kind and three counts.
constexpr qsizetype nodeRecordSize = 4 + 1 + 3 * 4;
constexpr int maxReserved = 1 << 16;
/// No name is longer than this, so one always fits.
constexpr qsizetype bufferSize = 128 * 1024;
/// The most that deflate can shrink data by, and more than it shrinks a history by.
constexpr qint64 largestRatio = 1032;
constexpr qint64 usualRatio = 64;

// Histories are very repetitive, and the fastest level of deflate already shrinks them about
// tenfold; the higher ones take several times as long for a few percent.
constexpr int compressionLevel = 1;
// Adds the gzip header and trailer to deflate's window of 32 KB.
constexpr int gzipWindowBits = 15 + 16;
constexpr int memoryLevel = 8;

/// Where the reader takes its bytes from.
class Input
{
public:
    virtual ~Input() = default;
    /// Up to `size` bytes; 0 at the end and -1 on a failure.
    virtual qint64 read(char *data, qint64 size) = 0;
    /// Whether a failure was the data's fault rather than the file's.
    virtual bool isDamaged() const { return false; }
    /// How many bytes can come at most, and about how many will.
    virtual qint64 limit() const = 0;
    virtual qint64 expected() const { return limit(); }
};

class PlainInput : public Input
{
public:
    explicit PlainInput(QFile &file)
        : m_file(file)
    {}

    qint64 read(char *data, qint64 size) override { return m_file.read(data, size); }
    qint64 limit() const override { return m_file.size(); }

private:
    QFile &m_file;
};

class GzipInput : public Input
{
public:
    explicit GzipInput(QFile &file)
        : m_file(file)
    {
        m_isOpen = inflateInit2(&m_stream, gzipWindowBits) == Z_OK;
        // The trailer gives the size, modulo 4 GB, of what it holds; it is only a hint.
        const qint64 size = file.size();
        quint32 trailer = 0;
        if (size >= 4 && file.seek(size - 4) && file.read(reinterpret_cast<char *>(&trailer), 4))
            m_expected = qFromLittleEndian(trailer);
        m_isOpen = m_isOpen && file.seek(0);
    }

    ~GzipInput() override
    {
        if (m_isOpen)
            inflateEnd(&m_stream);
    }

    qint64 read(char *data, qint64 size) override
    {
        if (!m_isOpen || m_failed || m_damaged)
            return -1;
        m_stream.next_out = reinterpret_cast<Bytef *>(data);
        m_stream.avail_out = uInt(size);
        while (m_stream.avail_out > 0 && !m_failed && !m_damaged) {
            if (m_stream.avail_in == 0 && !refill())
                break;
            // As gzip does, what follows a member that is not another one is left unread.
            if (m_atMemberEnd && m_stream.avail_in > 0 && m_stream.next_in[0] != 0x1F) {
                m_stream.avail_in = 0;
                m_atEnd = true;
            }
            if (m_stream.avail_in == 0)
                break;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                m_failed = inflateReset(&m_stream) != Z_OK;
                m_atMemberEnd = true;
            } else if (result == Z_OK || result == Z_BUF_ERROR) {
                m_atMemberEnd = false;
            } else {
                m_damaged = result == Z_DATA_ERROR || result == Z_NEED_DICT;
                m_failed = !m_damaged;
            }
        }
        const qint64 produced = size - m_stream.avail_out;
        if (produced > 0)
            return produced;
        // A stream that ends within a member is cut off.
        m_damaged = m_damaged || (m_atEnd && !m_atMemberEnd);
        return m_failed || m_damaged ? -1 : 0;
    }

    bool isDamaged() const override { return m_damaged; }
    qint64 limit() const override { return m_file.size() * largestRatio; }
    qint64 expected() const override { return std::min(m_expected, m_file.size() * usualRatio); }

private:
    bool refill()
    {
        if (m_atEnd)
            return true;
        const qint64 count = m_file.read(m_input.data(), qint64(m_input.size()));
        m_failed = count < 0;
        if (m_failed)
            return false;
        m_atEnd = count == 0;
        m_stream.next_in = reinterpret_cast<Bytef *>(m_input.data());
        m_stream.avail_in = uInt(count);
        return true;
    }

    QFile &m_file;
    z_stream m_stream = {};
    std::vector<char> m_input = std::vector<char>(bufferSize);
    qint64 m_expected = 0;
    bool m_isOpen = false;
    bool m_atEnd = false;
    bool m_atMemberEnd = false;
    bool m_failed = false;
    bool m_damaged = false;
};

/// Where the writer puts its bytes.
class Output
{
public:
    virtual ~Output() = default;
    [[nodiscard]] virtual bool write(const char *data, qint64 size) = 0;
    [[nodiscard]] virtual bool finish() { return true; }
};

class PlainOutput : public Output
{
public:
    explicit PlainOutput(QFile &file)
        : m_file(file)
    {}

    bool write(const char *data, qint64 size) override { return m_file.write(data, size) == size; }

private:
    QFile &m_file;
};

class GzipOutput : public Output
{
public:
    explicit GzipOutput(QFile &file)
        : m_file(file)
    {
        m_isOpen = deflateInit2(&m_stream, compressionLevel, Z_DEFLATED, gzipWindowBits,
                                memoryLevel, Z_DEFAULT_STRATEGY)
                   == Z_OK;
    }

    ~GzipOutput() override
    {
        if (m_isOpen)
            deflateEnd(&m_stream);
    }

    bool write(const char *data, qint64 size) override
    {
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(size);
        return m_isOpen && deflateAll(Z_NO_FLUSH);
    }

    bool finish() override { return m_isOpen && deflateAll(Z_FINISH); }

private:
    bool deflateAll(int flush)
    {
        for (;;) {
            m_stream.next_out = reinterpret_cast<Bytef *>(m_output.data());
            m_stream.avail_out = uInt(m_output.size());
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            const qint64 count = qint64(m_output.size()) - m_stream.avail_out;
            if (m_file.write(m_output.data(), count) != count)
                return false;
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_stream.avail_out > 0)
                return true;
        }
    }

    QFile &m_file;
    z_stream m_stream = {};
    std::vector<char> m_output = std::vector<char>(bufferSize);
    bool m_isOpen = false;
};

class Writer
{
public:
    explicit Writer(Output &output)
        : m_output(output)
    {}

    bool writeTree(const FileNode &root)
    {
        writeString(marker);
        writeNode(root);
        writeString(marker);
        flush();
        return m_ok && m_output.finish();
    }

private:
    void writeNode(const FileNode &node)
    {
        writeName(node.utf8Name());
        put<quint8>(node.isDir());
        put<qint32>(node.snapshotCount());
        for (int i = 0; i < node.snapshotCount(); ++i)
            writeSnapshot(node.snapshot(i));
        put<qint32>(node.dirCount());
        for (int i = 0; i < node.dirCount(); ++i)
            writeNode(*node.dir(i));
        put<qint32>(node.fileCount());
        for (int i = 0; i < node.fileCount(); ++i)
            writeNode(*node.file(i));
    }

    void writeSnapshot(const FileSnapshot &snapshot)
    {
        if (m_filled + snapshotRecordSize > bufferSize)
            flush();
        char *record = m_buffer.data() + m_filled;
        const bool hasDate = snapshot.msecs() != FileSnapshot::noDate;
        const qint64 julianMSecs =
            std::clamp(snapshot.msecs(), earliestDate, latestDate) + julianDayOfEpoch * msecsPerDay;
        qToBigEndian<qint64>(snapshot.size(), record);
        record[8] = char(snapshot.exists());
        qToBigEndian<quint32>(hasDate ? julianMSecs / msecsPerDay : nullDay, record + 9);
        qToBigEndian<quint32>(hasDate ? julianMSecs % msecsPerDay : nullTime, record + 13);
        record[17] = char(hasDate && !snapshot.isStep() ? utcSpec : localTimeSpec);
        record[18] = char(snapshot.inSync());
        m_filled += snapshotRecordSize;
    }

    void writeString(QStringView text)
    {
        put<quint32>(text.size() * sizeof(char16_t));
        for (const QChar character : text)
            put<quint16>(character.unicode());
    }

    void writeName(QUtf8StringView name)
    {
        if (name.isEmpty())
            return put<quint32>(0);
        m_name = fromUtf8(name);
        writeString(m_name);
    }

    template<typename T>
    void put(T value)
    {
        if (m_filled + qsizetype(sizeof value) > bufferSize)
            flush();
        qToBigEndian(value, m_buffer.data() + m_filled);
        m_filled += sizeof value;
    }

    void flush()
    {
        m_ok = m_ok && m_output.write(m_buffer.data(), m_filled);
        m_filled = 0;
    }

    Output &m_output;
    std::vector<char> m_buffer = std::vector<char>(bufferSize);
    qsizetype m_filled = 0;
    QString m_name;
    bool m_ok = true;
};

class Reader
{
public:
    Reader(Input &input, std::shared_ptr<NameArena> names)
        : m_input(input)
        , m_limit(input.limit())
        , m_names(std::move(names))
    {}

    HistoryFile::Result readTree(std::unique_ptr<FileNode> &tree)
    {
        auto root = std::make_unique<FileNode>(m_names);
        if (readString() == marker)
            readRoot(*root);
        const bool ok = readString() == marker && m_ok;
        if (ok)
            tree = std::move(root);
        if (ok || m_input.isDamaged() || !m_failed)
            return ok ? HistoryFile::Result::Ok : HistoryFile::Result::Damaged;
        return HistoryFile::Result::Failed;
    }

private:
    void readRoot(FileNode &root)
    {
        require(readName() && m_nameText.isEmpty());
        require(take<quint8>() != 0);
        const int count = take<qint32>();
        m_stepCount = count;
        if (!require(count >= 0 && count <= m_limit / snapshotRecordSize))
            return;
        const qint64 nodeCount =
            m_input.expected() / (nodeRecordSize + count * snapshotRecordSize + 16);
        root.reserve(nodeCount, count);
        m_names->reserveForInterning(nodeCount);
        for (int i = 0; i < count && m_ok; ++i) {
            const FileSnapshot step = readSnapshot(true);
            root.addStep(step);
        }
        readChildren(root, 1);
    }

    void readNode(FileNode &node, int depth)
    {
        require(readName() && IConnection::isValidName(m_nameText)
                && !Reserved::isIgnored(m_nameText));
        node.setName(m_names->intern(QUtf8StringView(m_utf8)));
        require(bool(take<quint8>()) == node.isDir());
        // The entries of the deepest folder that can be listed are the deepest nodes.
        require(depth <= IConnection::maxDepth + 1);
        if (!require(take<qint32>() == m_stepCount))
            return;
        for (int i = 0; i < m_stepCount && m_ok; ++i)
            node.setSnapshot(i, readSnapshot(false));
        readChildren(node, depth + 1);
    }

    void readChildren(FileNode &node, int depth)
    {
        std::vector<FileNode> dirs;
        std::vector<FileNode> files;
        readList(node, true, dirs, depth);
        readList(node, false, files, depth);
        if (m_ok)
            node.setChildren(dirs, files);
    }

    void readList(FileNode &node, bool areDirs, std::vector<FileNode> &children, int depth)
    {
        const int count = m_ok ? take<qint32>() : 0;
        if (!require(count == 0 || (count > 0 && node.isDir())) || count == 0)
            return;
        // The count is not trusted, and a large folder grows its list as it is read.
        children.reserve(std::min(count, maxReserved));
        for (int i = 0; i < count && m_ok; ++i) {
            children.push_back(node.newChild(areDirs, NameArena::emptyName));
            readNode(children.back(), depth);
            if (i > 0)
                require(compareNames(children[i - 1].utf8Name(), children[i].utf8Name()) < 0);
        }
    }

    FileSnapshot readSnapshot(bool isRoot)
    {
        if (!fill(snapshotRecordSize))
            return {};
        const char *record = m_buffer.data() + m_position;
        m_position += snapshotRecordSize;
        const auto size = qFromBigEndian<qint64>(record);
        const bool exists = record[8];
        const auto day = qFromBigEndian<quint32>(record + 9);
        const auto time = qFromBigEndian<quint32>(record + 13);
        const bool isUtc = qint8(record[17]) == utcSpec;
        const bool inSync = record[18];
        require(size >= 0);
        if (day == nullDay || time == nullTime) {
            require(!isRoot);
            return {FileSnapshot::noDate, size, exists, inSync};
        }

        require(time < msecsPerDay);
        const qint64 msecs = (day - julianDayOfEpoch) * msecsPerDay + time;
        if (isRoot) {
            return isUtc ? FileSnapshot::step(QDateTime::fromMSecsSinceEpoch(msecs))
                         : FileSnapshot::step(msecs);
        }
        if (isUtc)
            return {msecs, size, exists, inSync};
        return {FileSnapshot::step(msecs).date(), size, exists, inSync};
    }

    /// Leaves the name in m_nameText, and in UTF-8 in m_utf8.
    bool readName()
    {
        const auto byteCount = take<quint32>();
        m_nameText.resize(0);
        m_utf8.clear();
        if (byteCount == nullString || !m_ok)
            return m_ok;
        if (!require(byteCount % 2 == 0) || !fill(byteCount))
            return false;
        m_nameText.resize(byteCount / 2);
        qFromBigEndian<quint16>(m_buffer.data() + m_position, m_nameText.size(), m_nameText.data());
        m_position += byteCount;
        toUtf8(m_nameText, m_utf8);
        return require(qsizetype(m_utf8.size()) <= NameArena::maxNameSize);
    }

    QString readString()
    {
        const auto byteCount = take<quint32>();
        if (byteCount == nullString || !require(byteCount % 2 == 0) || !fill(byteCount))
            return {};
        QString text(byteCount / 2, Qt::Uninitialized);
        qFromBigEndian<quint16>(m_buffer.data() + m_position, text.size(), text.data());
        m_position += byteCount;
        return text;
    }

    template<typename T>
    T take()
    {
        if (!fill(sizeof(T)))
            return {};
        m_position += sizeof(T);
        return qFromBigEndian<T>(m_buffer.data() + m_position - sizeof(T));
    }

    /// Sees to it that the buffer holds the next `count` bytes.
    bool fill(qsizetype count)
    {
        while (m_filled - m_position < count && m_ok && !m_atEnd) {
            m_filled -= m_position;
            std::memmove(m_buffer.data(), m_buffer.data() + m_position, m_filled);
            m_position = 0;
            const qint64 read = m_input.read(m_buffer.data() + m_filled, bufferSize - m_filled);
            m_failed = read < 0;
            m_atEnd = read <= 0;
            m_filled += std::max<qint64>(read, 0);
        }
        return require(m_filled - m_position >= count);
    }

    bool require(bool condition) { return m_ok = m_ok && condition; }

    Input &m_input;
    const qint64 m_limit;
    std::shared_ptr<NameArena> m_names;
    std::vector<char> m_buffer = std::vector<char>(bufferSize);
    qsizetype m_position = 0;
    qsizetype m_filled = 0;
    QString m_nameText;
    std::string m_utf8;
    int m_stepCount = 0;
    bool m_ok = true;
    bool m_atEnd = false;
    bool m_failed = false;
};

} // namespace

bool HistoryFile::write(const QString &path, const FileNode &root, Encoding encoding)
{
    QFile file(path);
    if (!file.open(QFile::WriteOnly | QFile::Unbuffered))
        return false;
    PlainOutput plain(file);
    GzipOutput gzip(file);
    Output &output = encoding == Encoding::Gzip ? static_cast<Output &>(gzip) : plain;
    if (!Writer(output).writeTree(root))
        return false;
    // Some file systems tell of a write that they could not keep only when the file is closed.
    file.close();
    return file.error() == QFileDevice::NoError;
}

std::unique_ptr<FileNode>
HistoryFile::read(const QString &path, const std::shared_ptr<NameArena> &names, Encoding encoding)
{
    std::unique_ptr<FileNode> root;
    std::ignore = read(path, names, encoding, root);
    return root;
}

HistoryFile::Result HistoryFile::read(const QString &path, const std::shared_ptr<NameArena> &names,
                                      Encoding encoding, std::unique_ptr<FileNode> &root)
{
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Unbuffered))
        return file.exists() ? Result::Failed : Result::Damaged;
    if (encoding == Encoding::Plain) {
        PlainInput input(file);
        return Reader(input, names).readTree(root);
    }
    GzipInput input(file);
    return Reader(input, names).readTree(root);
}
