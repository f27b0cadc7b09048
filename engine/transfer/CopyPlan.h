#pragma once

#include "engine/Side.h"

#include <QString>
#include <QUtf8StringView>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The copies that a run is going to make, in the order that it makes them. A first run plans one
/// for nearly every file, so a copy takes a word that says where it lies in chunks of bytes, where
/// its size, its name and its origin, if that is not its path, follow each other, in UTF-8; its
/// folder lies there once for the copies into it that follow each other. Nothing grows by copying
/// itself over. A Builder makes the plan on the run's thread; after that it is only read, by any
/// number of threads at once.
class CopyPlan
{
public:
    /// One copy, as the plan gives it back.
    struct Job
    {
        Side to;
        QString originPath;
        QString path;
        /// Whether the copy must not start while the name is taken.
        bool needsFreeName = false;
        /// Whether it takes the place of an older version.
        bool replaces = false;
        /// The size of its origin, as the walk saw it, from 0 to 2^60 - 1.
        qint64 size = 0;
        /// The outermost of the folders on its way that the walk did not find there, which the
        /// run makes; empty for none, and otherwise a folder that `path` lies in.
        QString newFolder = {};

        friend bool operator==(const Job &, const Job &) = default;
    };
    class Builder;

    /// A plan of no copies.
    CopyPlan() = default;
    CopyPlan(CopyPlan &&) noexcept = default;
    CopyPlan &operator=(CopyPlan &&) noexcept = default;
    ~CopyPlan() = default;
    Q_DISABLE_COPY(CopyPlan)

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    /// How many of the copies go to the side.
    size_t countTo(Side side) const { return m_counts[side]; }

    /// The copy at `index`, which is less than size().
    Job job(size_t index) const;
    Side to(size_t index) const;
    qint64 fileSize(size_t index) const;
    QString path(size_t index) const;
    /// Whether the copy at `index` reads its origin from `originPath`.
    bool readsFrom(size_t index, const QString &originPath) const;
    /// The index of the copy to `path` on the side `to`, the last one if there are several;
    /// nothing when none is planned there.
    std::optional<size_t> find(Side to, const QString &path) const;

private:
    /// What is stored of one copy.
    struct Stored
    {
        /// Its folder, empty in the root, and its name in it.
        QUtf8StringView folder;
        QUtf8StringView name;
        /// Its origin, where that is not its path.
        std::optional<QUtf8StringView> origin;
        size_t newFolderSize = 0;
        quint64 size = 0;
        Side to = Side::Source;
        bool needsFreeName = false;
        bool replaces = false;

        qsizetype pathSize() const;
        bool isPath(QUtf8StringView path) const;
        QString path() const;
    };

    void add(const Job &job);
    void removeCopiesTo(Side side);
    void buildIndex();
    Stored stored(size_t index) const;
    /// Room for `size` bytes, in one piece; `at` becomes where it is.
    char *store(size_t size, quint64 &at);
    size_t slotOf(const Stored &copy) const;

    /// Where each copy lies in the chunks: the chunk in the upper half, the offset in the lower.
    std::deque<quint64> m_records;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_used = 0; ///< In the last chunk.
    /// The folder of the last copy, and where it lies in the chunks.
    std::string m_lastFolder;
    quint64 m_lastFolderAt = 0;
    /// For each slot the index of a copy + 1, or 0 for none.
    std::unique_ptr<quint32[]> m_slots;
    size_t m_slotCount = 0;
    PerSide<size_t> m_counts;
};

/// Makes a plan, in the order of its copies.
class CopyPlan::Builder
{
public:
    /// Adds the copy after those added before. There may be at most 2^32 - 2.
    void add(const Job &job) { m_plan.add(job); }
    size_t size() const { return m_plan.size(); }
    /// Drops the copies that go to the side.
    void removeCopiesTo(Side side) { m_plan.removeCopiesTo(side); }
    /// The plan of the copies added, which this builder then no longer holds.
    [[nodiscard]] CopyPlan finish();

private:
    CopyPlan m_plan;
};
