#include "engine/run/OwnHistory.h"

#include "platform/Folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString pendingOf(const QString &path)
{
    return path + ".new";
}

/// Short and fit for a file name; a location whose settings differ is another location.
QString tagOf(const ConnectionInfo &location)
{
    constexpr int tagBytes = 8;
    const QString key = QString::number(int(location.getType())) + '\n' + location.getHost() + '\n'
                        + QString::number(location.getPort()) + '\n' + location.getRoot() + '\n'
                        + location.getUser();
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256)
        .first(tagBytes)
        .toHex();
}

bool isSameFile(const QString &first, const QString &second)
{
    QFile one(first);
    QFile other(second);
    if (!one.open(QFile::ReadOnly) || !other.open(QFile::ReadOnly) || one.size() != other.size())
        return false;
    constexpr qint64 blockSize = 1 << 16;
    while (!one.atEnd()) {
        if (one.read(blockSize) != other.read(blockSize))
            return false;
    }
    return true;
}

} // namespace

OwnHistory::OwnHistory(const QString &taskId, const ConnectionInfo &location)
    : m_prefix(taskId + '_')
    , m_path(Folders::data() + '/' + m_prefix + tagOf(location) + ".history")
{}

bool OwnHistory::hasAnyCopy() const
{
    return !QDir(Folders::data()).entryList({m_prefix + "*.history"}, QDir::Files).isEmpty();
}

bool OwnHistory::isOwn(const QString &path) const
{
    return sentMsecs(path).has_value();
}

std::optional<qint64> OwnHistory::sentMsecs(const QString &path) const
{
    for (const QString &copy : {m_path, pendingOf(m_path)}) {
        if (isSameFile(path, copy))
            return QFileInfo(copy).lastModified().toMSecsSinceEpoch();
    }
    return std::nullopt;
}

std::optional<QString> OwnHistory::copy() const
{
    return QFile::exists(m_path) ? std::optional(m_path) : std::nullopt;
}

bool OwnHistory::keepPending(const QString &path)
{
    const QString pending = pendingOf(m_path);
    QFile::remove(pending);
    return QFile::copy(path, pending);
}

void OwnHistory::commit()
{
    const QString pending = pendingOf(m_path);
    if (!QFile::exists(pending))
        return;
    const QByteArray path = QFile::encodeName(m_path);
    if (::rename(QFile::encodeName(pending).constData(), path.constData()) == 0)
        std::ignore = ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
}
