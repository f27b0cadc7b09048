#pragma once

#include "connection/FileInfo.h"

#include <QDateTime>

#include <limits>

/// What one step of a history knows of one file or folder. A default-constructed one is missing.
///
/// A tree holds millions of these, so the date is a plain number.
class FileSnapshot
{
public:
    static constexpr qint64 noDate = std::numeric_limits<qint64>::min();
    static constexpr qint64 maxSize = (qint64(1) << 60) - 1;

    FileSnapshot() = default;
    FileSnapshot(qint64 msecs, qint64 size, bool exists, bool inSync);
    FileSnapshot(const QDateTime &date, qint64 size, bool exists, bool inSync);
    explicit FileSnapshot(const Brackwin::FileInfo &info);

    /// A root's snapshot. Its date is what the clock on the wall showed, in whichever time zone it
    /// is read later, because it names the step's versioning folder.
    static FileSnapshot step(const QDateTime &time);
    static FileSnapshot step(qint64 wallClockMSecs);

    /// UTC for an entry, local time for a root.
    QDateTime date() const;
    /// The date as a number that orders and compares like it.
    qint64 msecs() const { return m_msecs; }
    qint64 size() const { return m_size; }
    bool exists() const { return m_exists; }
    /// The two sides agreed on this state. Set on one side only, it marks a change on the other
    /// that is still to be carried over.
    bool inSync() const { return m_inSync; }
    bool isStep() const { return m_isStep; }

    void setInSync(bool inSync) { m_inSync = inSync; }
    void set(qint64 msecs, qint64 size, bool exists) { *this = {msecs, size, exists, inSync()}; }
    /// Takes over all but the in-sync flag.
    void setFrom(const Brackwin::FileInfo &info);

    /// For a root's snapshot: the name of the folder with the files that its run replaced.
    QString stamp() const;

    /// Whether the two record the same, flags and all.
    bool operator==(const FileSnapshot &other) const = default;

private:
    qint64 m_msecs = noDate;
    quint64 m_size : 60 = 0;
    bool m_exists : 1 = false;
    bool m_inSync : 1 = false;
    bool m_isStep : 1 = false;
};

/// Whether both are missing, or both exist with exactly the same size and date.
inline bool sameVersion(const FileSnapshot &left, const FileSnapshot &right)
{
    return left.exists() == right.exists()
           && (!left.exists() || (left.size() == right.size() && left.msecs() == right.msecs()));
}

/// Whether `info` is a file, and the very version that `snapshot` records.
inline bool isVersion(const Brackwin::FileInfo &info, const FileSnapshot &snapshot)
{
    return info.isFile() && sameVersion(FileSnapshot(info), snapshot);
}
