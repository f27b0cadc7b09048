#pragma once

#include "engine/actions/TreeComparer.h"
#include "engine/transfer/FileOperations.h"
#include "engine/transfer/TransferPool.h"

#include <QObject>

/// Carries out a comparer's actions on the two locations, and adds to both trees one more step
/// that records what it left behind: the next run's sync point.
class ActionPerformer : public QObject
{
    Q_OBJECT

public:
    ActionPerformer(TreeComparer &comparer, const Place &source, const Place &target,
                    RunContext &run);

    /// Goes on after a failure. True when everything was carried out and no conflict was left
    /// undecided; the root's action is then Processed. `start` dates the new step.
    [[nodiscard]] bool perform(const QDateTime &start);
    /// After perform(): whether all went well but for conflicts that were left undecided.
    bool leftOnlyConflicts() const { return m_carriedOut && m_leftUndecided; }

signals:
    /// The path that is being worked on, and an empty text at the end.
    void statusChanged(const QString &status);
    /// The bytes done and to do, of the current file and of the whole run.
    void progressChanged(qint64 done, qint64 total, qint64 totalProgress, qint64 totalTotal);

protected:
    /// Tidies up the trees once the actions are over.
    virtual void finish();
    /// Where the file of a Source node is read.
    virtual QString sourcePath(const FileNode &node) { return node.relativePath(); }
    /// Where it is likely to be read, as far as that shows without asking the location.
    virtual QString expectedSourcePath(const FileNode &node) const { return node.relativePath(); }
    /// Whether overwriting `to` with `from` would overwrite a file with itself.
    virtual bool isSameFile(const QString & /*from*/, const QString & /*to*/) const
    {
        return false;
    }
    virtual bool isWritable(Side) const { return true; }
    /// Whether a copy is read where expectedSourcePath() says, so that it may go into place before
    /// its turn has come.
    virtual bool mayRenameAhead() const { return true; }

    /// Fails the run without holding back any action.
    void reportProblem(const QString &logLine);

    TreeComparer &m_comparer;
    RunContext &m_run;

private:
    FileOperations makeOperations(Side side, const Place &place);
    /// Adds up the bytes to copy, and counts for each side the nodes that may get a new version.
    void computeTotals(NodePair pair, PerSide<qsizetype> &changes);
    std::vector<NodePair> inOrder(NodePair folder) const;
    void startTransfers(NodePair roots);
    void removeLeftovers(const CopyPlan &plan);
    void planCopies(NodePair folder, const PerSide<QString> &newFolders, CopyPlan::Builder &plan);
    std::optional<TransferPool::Job> plannedCopy(NodePair file) const;
    void renameAhead(std::vector<NodePair>::const_iterator next,
                     std::vector<NodePair>::const_iterator end);
    void endTransfers();
    bool performNode(NodePair pair, bool unlisted);
    bool performFolder(NodePair folder, FileAction action, bool unlisted);
    /// Whether performFolder() makes sure that the folder is there on the side.
    bool createsFolder(FileAction action, Side side) const;
    bool performChildren(NodePair folder, bool unlisted);
    bool performFile(NodePair file, FileAction action);
    bool carryFile(NodePair file, Side to, bool overwrite);
    bool deleteFile(NodePair file, Side side);
    bool beginChange(const QString &path, Side side);
    void markUncarried(NodePair pair) const;
    void noteOpenConflict(NodePair pair, FileAction action);

    PerSide<FileOperations> m_operations;
    PerSide<Place::ConnectionMaker> m_connectionMakers;
    QString m_taskId;
    /// While the actions are carried out, what moves the bytes of the copies ahead of their turn.
    std::unique_ptr<TransferPool> m_transfers;
    /// Where no transfers move them, the copies to a disk that holds back what it writes.
    std::unique_ptr<CopyBatch> m_batch;
    qint64 m_totalSize = 1;
    qint64 m_completedSize = 1;
    bool m_hadProblem = false;
    bool m_carriedOut = false;
    bool m_leftUndecided = false;
};
