#include "engine/history/FileSnapshot.h"

#include <algorithm>

static_assert(sizeof(FileSnapshot) == 16);

FileSnapshot::FileSnapshot(qint64 msecs, qint64 size, bool exists, bool inSync)
    : m_msecs(msecs)
    , m_size(std::clamp<qint64>(size, 0, maxSize))
    , m_exists(exists)
    , m_inSync(inSync)
{}

FileSnapshot::FileSnapshot(const QDateTime &date, qint64 size, bool exists, bool inSync)
    : FileSnapshot(date.isValid() ? date.toMSecsSinceEpoch() : noDate, size, exists, inSync)
{}

FileSnapshot::FileSnapshot(const Brackwin::FileInfo &info)
{
    setFrom(info);
}

FileSnapshot FileSnapshot::step(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return step(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch());
}

FileSnapshot FileSnapshot::step(qint64 wallClockMSecs)
{
    FileSnapshot snapshot(wallClockMSecs, 0, true, false);
    snapshot.m_isStep = true;
    return snapshot;
}

QDateTime FileSnapshot::date() const
{
    if (m_msecs == noDate)
        return {};
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(m_msecs, Qt::UTC);
    return m_isStep ? QDateTime(date.date(), date.time()) : date;
}

void FileSnapshot::setFrom(const Brackwin::FileInfo &info)
{
    set(info.exists() ? info.msecsSinceEpoch() : noDate, info.size(), info.exists());
}

QString FileSnapshot::stamp() const
{
    return QDateTime::fromMSecsSinceEpoch(m_msecs, Qt::UTC).toString(u"yyyy-MM-dd-HH-mm-ss");
}
