#pragma once

#include "engine/actions/ActionPerformer.h"

/// Makes a destination like one step of a history. The history is the comparer's Source: its files
/// are read where that version lies by now, and nothing is written to it.
class Restorer : public ActionPerformer
{
    Q_OBJECT

public:
    /// `sameLocation` says that the destination is the very location whose history is restored.
    Restorer(int historyIndex, bool sameLocation, TreeComparer &comparer, const Place &history,
             const Place &destination, RunContext &run);

protected:
    void finish() override;
    QString sourcePath(const FileNode &node) override;
    QString expectedSourcePath(const FileNode &node) const override { return expectedPath(node); }
    bool isSameFile(const QString &from, const QString &to) const override;
    bool isWritable(Side side) const override { return side == Side::Target; }
    /// A version may lie elsewhere than expected, which only its turn finds out.
    bool mayRenameAhead() const override { return false; }

private:
    QString expectedPath(const FileNode &node) const;
    std::optional<QString> searchVersion(const FileNode &node);

    int m_historyIndex;
    bool m_sameLocation;
    IConnection &m_history;
    int m_recordedSteps; ///< How many steps the history had before this restore.
    std::optional<QList<Brackwin::FileInfo>> m_runFolders;
};
