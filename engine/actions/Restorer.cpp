#include "engine/actions/Restorer.h"

#include "engine/Reserved.h"
#include "engine/RunContext.h"

using Brackwin::FileInfo;

Restorer::Restorer(int historyIndex, bool sameLocation, TreeComparer &comparer,
                   const Place &history, const Place &destination, RunContext &run)
    : ActionPerformer(comparer, history, destination, run)
    , m_historyIndex(historyIndex)
    , m_sameLocation(sameLocation)
    , m_history(history.connection)
    , m_recordedSteps(comparer.sourceRoot()->snapshotCount() - 1)
{}

void Restorer::finish()
{
    FileNode *root = m_comparer.sourceRoot();
    while (root->snapshotCount() > m_recordedSteps)
        root->removeStep(root->snapshotCount() - 1);
}

QString Restorer::sourcePath(const FileNode &node)
{
    const QString expected = expectedPath(node);
    const auto info = m_run.fileInfo(m_history, expected);
    if (info && isVersion(*info, node.snapshot(m_historyIndex)))
        return expected;
    if (const auto found = searchVersion(node))
        return *found;

    // What is there is the best there is, but it is not what the user asked for.
    reportProblem((info && info->isFile() ? "*** File has changed since the chosen time: /"
                                          : "*** Failed to find the chosen version: /")
                  + node.relativePath());
    return expected;
}

bool Restorer::isSameFile(const QString &from, const QString &to) const
{
    return m_sameLocation && from == to;
}

// The run that replaced a version saved it under the date of the last step that still had it.
QString Restorer::expectedPath(const FileNode &node) const
{
    const FileSnapshot &version = node.snapshot(m_historyIndex);
    int step = m_historyIndex;
    while (step + 1 < m_recordedSteps && sameVersion(node.snapshot(step + 1), version))
        ++step;
    if (step + 1 == m_recordedSteps)
        return node.relativePath();
    return Reserved::versioningFolder + '/' + m_comparer.sourceRoot()->snapshot(step).stamp() + '/'
           + node.relativePath();
}

// A run that was killed has saved versions in a folder that no step names.
std::optional<QString> Restorer::searchVersion(const FileNode &node)
{
    if (!m_runFolders)
        m_runFolders = m_history.infoDir(Reserved::versioningFolder, FileInfo::DirEntry);

    QStringList candidates{node.relativePath()};
    for (const FileInfo &folder : m_runFolders.value_or(QList<FileInfo>()))
        candidates.append(folder.filePath() + '/' + node.relativePath());
    for (const QString &path : std::as_const(candidates)) {
        if (m_run.isCancelled())
            break;
        const auto info = m_history.fileInfo(path);
        if (info && isVersion(*info, node.snapshot(m_historyIndex)))
            return path;
    }
    return std::nullopt;
}
