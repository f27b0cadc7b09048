#include "engine/history/HistoryFile.h"

#include "connection/IConnection.h"
#include "engine/Reserved.h"
#include "engine/history/FileNode.h"

#include <QFile>
#include <QtEndian>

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
/// No name is longer than this, so one always fits.
constexpr qsizetype bufferSize = 128 * 1024;

class Writer
{
public:
    explicit Writer(QFile &file)
        : m_file(file)
    {}

    bool writeTree(const FileNode &root)
    {
        writeString(marker);
        writeNode(root);
        writeString(marker);
        flush();
        return m_ok;
    }

private:
    void writeNode(const FileNode &node)
    {
        writeString(node.name());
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
        put<qint64>(snapshot.size());
        put<quint8>(snapshot.exists());
        const bool hasDate = snapshot.msecs() != FileSnapshot::noDate;
        const qint64 julianMSecs =
            std::clamp(snapshot.msecs(), earliestDate, latestDate) + julianDayOfEpoch * msecsPerDay;
        put<quint32>(hasDate ? julianMSecs / msecsPerDay : nullDay);
        put<quint32>(hasDate ? julianMSecs % msecsPerDay : nullTime);
        put<qint8>(hasDate && !snapshot.isStep() ? utcSpec : localTimeSpec);
        put<quint8>(snapshot.inSync());
    }

    void writeString(QStringView text)
    {
        put<quint32>(text.size() * sizeof(char16_t));
        for (const QChar character : text)
            put<quint16>(character.unicode());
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
        m_ok = m_ok && m_file.write(m_buffer.data(), m_filled) == m_filled;
        m_filled = 0;
    }

    QFile &m_file;
    std::vector<char> m_buffer = std::vector<char>(bufferSize);
    qsizetype m_filled = 0;
    bool m_ok = true;
};

class Reader
{
public:
    explicit Reader(QFile &file)
        : m_file(file)
        , m_fileSize(file.size())
    {}

    std::unique_ptr<FileNode> readTree()
    {
        if (readString() != marker)
            return nullptr;
        auto root = readNode({}, true, 0);
        return readString() == marker && m_ok ? std::move(root) : nullptr;
    }

private:
    std::unique_ptr<FileNode> readNode(const QString &parentPath, bool isDir, int depth)
    {
        const bool isRoot = depth == 0;
        auto node = std::make_unique<FileNode>(readString(), parentPath, 0, isDir);
        const QString &name = node->name();
        require(isRoot ? name.isEmpty()
                       : IConnection::isValidName(name) && !Reserved::isIgnored(name));
        require(bool(take<quint8>()) == isDir);
        // The entries of the deepest folder that can be listed are the deepest nodes.
        require(depth <= IConnection::maxDepth + 1);
        readSnapshots(*node, isRoot);
        readChildren(*node, true, depth + 1);
        readChildren(*node, false, depth + 1);
        return node;
    }

    void readSnapshots(FileNode &node, bool isRoot)
    {
        const int count = take<qint32>();
        if (isRoot)
            m_stepCount = count;
        if (!require(count == m_stepCount && count >= 0
                     && count <= m_fileSize / snapshotRecordSize))
            return;
        node.reserveSnapshots(count);
        for (int i = 0; i < count; ++i)
            node.addSnapshot(readSnapshot(isRoot));
    }

    void readChildren(FileNode &node, bool areDirs, int depth)
    {
        const int count = take<qint32>();
        if (!require(count == 0 || (count > 0 && node.isDir())) || count == 0)
            return;
        const QString path = node.relativePath();
        QString previousName;
        for (int i = 0; i < count && m_ok; ++i) {
            auto child = readNode(path, areDirs, depth);
            require(previousName < child->name());
            previousName = child->name();
            if (areDirs)
                node.insertDir(i, std::move(child));
            else
                node.insertFile(i, std::move(child));
        }
    }

    FileSnapshot readSnapshot(bool isRoot)
    {
        const auto size = take<qint64>();
        const bool exists = take<quint8>();
        const auto day = take<quint32>();
        const auto time = take<quint32>();
        const bool isUtc = take<qint8>() == utcSpec;
        const bool inSync = take<quint8>();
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
        if (m_filled - m_position < count && m_ok) {
            m_filled -= m_position;
            std::memmove(m_buffer.data(), m_buffer.data() + m_position, m_filled);
            m_position = 0;
            m_filled +=
                std::max<qint64>(m_file.read(m_buffer.data() + m_filled, bufferSize - m_filled), 0);
        }
        return require(m_filled - m_position >= count);
    }

    bool require(bool condition) { return m_ok = m_ok && condition; }

    QFile &m_file;
    const qint64 m_fileSize;
    std::vector<char> m_buffer = std::vector<char>(bufferSize);
    qsizetype m_position = 0;
    qsizetype m_filled = 0;
    int m_stepCount = 0;
    bool m_ok = true;
};

} // namespace

bool HistoryFile::write(const QString &path, const FileNode &root)
{
    QFile file(path);
    if (!file.open(QFile::WriteOnly | QFile::Unbuffered) || !Writer(file).writeTree(root))
        return false;
    // Some file systems tell of a write that they could not keep only when the file is closed.
    file.close();
    return file.error() == QFileDevice::NoError;
}

std::unique_ptr<FileNode> HistoryFile::read(const QString &path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly | QFile::Unbuffered) ? Reader(file).readTree() : nullptr;
}
