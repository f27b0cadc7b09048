#include "engine/history/HistoryCleaner.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"
#include "engine/history/FileNode.h"

namespace {

void pruneBelow(FileNode &folder)
{
    folder.pruneNeverExisted();
    for (int i = 0; i < folder.dirCount(); ++i)
        pruneBelow(*folder.dir(i));
}

} // namespace

HistoryCleaner::HistoryCleaner(IConnection &connection, FileNode &root, RunContext &run)
    : m_connection(connection)
    , m_root(root)
    , m_run(run)
{}

void HistoryCleaner::clean(int keepCount, const QDateTime &olderThan)
{
    const qint64 cutoff = FileSnapshot::step(olderThan).msecs();
    for (int i = m_root.snapshotCount() - 2; i >= 0; --i) {
        const FileSnapshot step = m_root.snapshot(i);
        if (step.msecs() < cutoff || m_root.snapshotCount() - i > keepCount) {
            removeVersions(step.stamp());
            m_root.removeStep(i);
        }
    }

    const auto runs =
        m_connection.listDir(Reserved::versioningFolder, Brackwin::FileInfo::OtherEntry);
    if (runs && runs->isEmpty())
        std::ignore = m_connection.removeDir(Reserved::versioningFolder);
}

void HistoryCleaner::pruneNeverExisted()
{
    pruneBelow(m_root);
}

void HistoryCleaner::removeVersions(const QString &stamp)
{
    const QString path = Reserved::versioningFolder + '/' + stamp;
    if (m_connection.existsDir(path) == false)
        return;
    const bool removed = m_connection.removePath(path);
    m_run.writeLog((removed ? "Remove history path: " : "*** Failed to remove history path: ")
                   + path);
}
