#pragma once

#include "engine/run/TaskProcessor.h"

/// Restores a task's files as they stood at one step of a location's history. It waits for the
/// user to choose the side and the step, and then the destination.
///
/// From then on "Source" is the chosen location, which is only read, and "Target" the destination.
/// The choices belong to the GUI thread during their waits, and a setter does nothing outside its.
class RestoreProcessor : public TaskProcessor
{
    Q_OBJECT

public:
    enum DestinationKind { RestoreToSource = 0, RestoreToTarget = 1, RestoreToCustom = 2 };
    Q_ENUM(DestinationKind)

    explicit RestoreProcessor(TaskInfo *task);
    ~RestoreProcessor() override;

    /// The trees of the task's two locations. Null outside the SelectHistoryStage.
    FileNode *sourceHistory() const { return offeredHistory(Side::Source); }
    FileNode *targetHistory() const { return offeredHistory(Side::Target); }

    bool restoreFromSource() const { return m_chosenSide == Side::Source; }
    /// Also chooses that side's latest step.
    void setRestoreFromSource(bool fromSource);
    /// -1 for a side without a history.
    int historyIndex() const { return m_historyIndex; }
    void setHistoryIndex(int index);

    DestinationKind destinationKind() const { return m_destinationKind; }
    /// The task's Source or Target also becomes the destination.
    void setDestinationKind(DestinationKind kind);
    const ConnectionInfo &destination() const { return m_destination; }
    void setDestination(const ConnectionInfo &destination);

protected:
    void run() override;
    void writeLogHeader() override;
    bool walk(Side side, FileWalker &walker, const QDateTime &walkTime) override;
    std::unique_ptr<ActionPicker> createPicker() override;
    std::unique_ptr<ActionPerformer> createPerformer() override;
    QList<Side> writtenSides() const override { return {Side::Target}; }

private:
    bool selectHistory();
    bool selectDestination();
    bool connectChosenLocations();
    bool downloadDestinationHistory();
    FileNode *offeredHistory(Side side) const;
    void chooseSide(Side side);
    const ConnectionInfo &taskLocation(Side side) const;
    bool isDestination(const ConnectionInfo &location) const;
    bool isSameLocation() const { return isDestination(taskLocation(m_chosenSide)); }

    Side m_chosenSide = Side::Target;
    int m_historyIndex = -1;
    DestinationKind m_destinationKind = RestoreToSource;
    ConnectionInfo m_destination;
};
