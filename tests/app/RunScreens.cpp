#include "tests/app/RunScreens.h"

#include "models/NodeTreeModel.h"

#include <QTreeView>

namespace {

constexpr int patienceMs = 120'000;

ConnectionInfo locationOf(const Folder &folder)
{
    return {ConnectionInfo::LocalConnection, folder.path()};
}

class StoppedClockProcessor : public TaskProcessor
{
public:
    StoppedClockProcessor(TaskInfo *task, const QDateTime &time)
        : TaskProcessor(task)
        , m_time(time)
    {}
    ~StoppedClockProcessor() override { stopAndWait(); }

protected:
    QDateTime currentTime() override { return m_time; }

private:
    const QDateTime m_time;
};

} // namespace

RunScreens::RunScreens(TaskInfo::Type type, const Tree &sourceTree, const Tree &targetTree)
    : source(sourceTree)
    , target(targetTree)
    , task("<b>Notes</b>", locationOf(source), locationOf(target), type, true, true, 10, 10, 0, 0,
           TaskInfo::FastScanNone, Schedule(), TaskInfo::ConflictSource)
{
    addWidget(&prompt);
    addWidget(&history);
    addWidget(&destination);
    resize(665, 506);
    show();
}

RunScreens::~RunScreens()
{
    prompt.clearModel();
    history.clearModel();
}

bool RunScreens::run()
{
    task.setDisplayActions(false);
    start(std::make_unique<TaskProcessor>(&task));
    return awaitEnd() == TaskInfo::SuccessState;
}

bool RunScreens::runAt(const QDateTime &time)
{
    task.setDisplayActions(false);
    start(std::make_unique<StoppedClockProcessor>(&task, time));
    return awaitEnd() == TaskInfo::SuccessState;
}

bool RunScreens::review()
{
    task.setDisplayActions(true);
    start(std::make_unique<TaskProcessor>(&task));
    return awaitScreen(TaskProcessor::ReviewActionsStage);
}

bool RunScreens::restore()
{
    start(std::make_unique<RestoreProcessor>(&task));
    return awaitScreen(TaskProcessor::SelectHistoryStage);
}

bool RunScreens::awaitScreen(TaskProcessor::Stage stage) const
{
    const auto isSettled = [&] {
        return processor->isFinished()
               || (m_shownStage == stage && task.state() == TaskInfo::WaitingState);
    };
    const bool isWaiting = QTest::qWaitFor(isSettled, patienceMs) && processor->stage() == stage;
    // A report that is still on its way would rebuild the screen under the test's hands.
    QCoreApplication::processEvents();
    return isWaiting;
}

TaskInfo::State RunScreens::awaitEnd() const
{
    if (!QTest::qWaitFor([this] { return processor->isFinished(); }, patienceMs))
        qFatal("The run does not end.");
    return task.state();
}

QTreeView &RunScreens::tree() const
{
    return *currentWidget()->findChild<QTreeView *>();
}

QModelIndex RunScreens::cell(const QString &path, int column) const
{
    const auto &model = static_cast<const NodeTreeModel &>(*tree().model());
    QStringList names = path.split('/', Qt::SkipEmptyParts);
    QModelIndex index;
    while (!names.isEmpty()) {
        const QString name = names.takeFirst();
        const bool isDir = !names.isEmpty() || path.endsWith('/');
        tree().expand(index);
        index = model.index(0, 0, index);
        while (index.isValid() && (model.name(index) != name || model.isDir(index) != isDir))
            index = index.siblingAtRow(index.row() + 1);
        if (!index.isValid())
            qFatal("There is no row for %s.", qPrintable(path));
    }
    return index.siblingAtColumn(column);
}

QStringList RunScreens::column(const QString &folder, int column) const
{
    const QModelIndex parent = cell(folder);
    const QAbstractItemModel &model = *tree().model();
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts << model.index(row, column, parent).data().toString();
    return texts;
}

void RunScreens::start(std::unique_ptr<TaskProcessor> next)
{
    processor = std::move(next);
    m_shownStage = TaskProcessor::WorkingStage;
    connect(processor.get(), &TaskProcessor::itemChanged, this, &RunScreens::refresh);
    processor->start();
}

void RunScreens::refresh()
{
    auto *restore = qobject_cast<RestoreProcessor *>(processor.get());
    m_shownStage = processor ? processor->stage() : TaskProcessor::WorkingStage;
    switch (m_shownStage) {
    case TaskProcessor::ReviewActionsStage:
        setCurrentWidget(&prompt);
        return prompt.setTask(&task, processor.get());
    case TaskProcessor::SelectHistoryStage:
        setCurrentWidget(&history);
        return history.setTask(&task, restore);
    case TaskProcessor::SelectDestinationStage:
        setCurrentWidget(&destination);
        return destination.setTask(&task, restore);
    case TaskProcessor::WorkingStage:
        return;
    }
}
