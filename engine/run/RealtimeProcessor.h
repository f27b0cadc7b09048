#pragma once

#include "engine/history/ChangedFolderSet.h"
#include "engine/run/TaskProcessor.h"

class FolderWatcher;

/// Watches a task's local Source folder and runs one cycle at the start and one after each burst
/// of changes, until it is cancelled. After a failed cycle the task is in `ErrorState` while the
/// watch goes on. A stop that leaves changes uncarried, or cuts a cycle short, ends in
/// `ErrorState` too.
class RealtimeProcessor : public TaskProcessor
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultSettleTime{10000};

    /// A cycle starts when nothing has changed for `settleTime`.
    explicit RealtimeProcessor(TaskInfo *task,
                               std::chrono::milliseconds settleTime = defaultSettleTime);
    ~RealtimeProcessor() override;

    /// Also ends the watch.
    void cancel() override;

protected:
    void run() override;
    bool walk(Side side, FileWalker &walker, const QDateTime &walkTime) override;

private:
    bool monitor();
    bool runCycle();
    /// Returns whether changes are recorded that no cycle has carried yet.
    bool awaitChanges(FolderWatcher &watcher);

    const std::chrono::milliseconds m_settleTime;
    /// Nothing while it is not known what has changed, so that the Source must be walked in full.
    std::optional<ChangedFolderSet> m_changedFolders;
};
