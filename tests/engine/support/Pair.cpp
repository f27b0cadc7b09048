#include "tests/engine/support/Pair.h"

#include "engine/Reserved.h"
#include "engine/history/HistoryFile.h"
#include "engine/task/TaskList.h"
#include "platform/Settings.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>

Pair::Pair(TaskInfo::Type type, const Tree &sourceTree, const Tree &targetTree)
    : source(sourceTree)
    , target(targetTree)
    , task("Test", {ConnectionInfo::LocalConnection, source.path()},
           {ConnectionInfo::LocalConnection, target.path()}, type, false, false, 0, 0, 0, 0,
           TaskInfo::FastScanNone, Schedule(), TaskInfo::ConflictSource)
{
    Settings::reconnectDelay.setValue(0);
}

bool Pair::run()
{
    Rigged<TaskProcessor> processor(*this);
    return runToEnd(processor, [] {});
}

bool Pair::runFailing(std::function<bool(const Call &)> failing)
{
    fault = std::move(failing);
    const bool succeeded = run();
    fault = nullptr;
    return succeeded;
}

bool Pair::restore(Side from, int step, Side to)
{
    return restore(from, step,
                   to == Side::Source ? RestoreProcessor::RestoreToSource
                                      : RestoreProcessor::RestoreToTarget,
                   {});
}

bool Pair::restore(Side from, int step, const Folder &to)
{
    return restore(from, step, RestoreProcessor::RestoreToCustom, to.path());
}

bool Pair::restore(Side from, int step, RestoreProcessor::DestinationKind kind,
                   const QString &folder)
{
    Rigged<RestoreProcessor> processor(*this);
    return runToEnd(processor, [&] {
        processor.setRestoreFromSource(from == Side::Source);
        processor.setHistoryIndex(step);
        processor.setDestination({ConnectionInfo::LocalConnection, folder});
        processor.setDestinationKind(kind);
    });
}

bool Pair::runToEnd(TaskProcessor &processor, const std::function<void()> &choose)
{
    QEventLoop loop;
    QObject::connect(&task, &TaskInfo::stateChanged, &loop, [&] {
        const TaskProcessor::Stage stage = processor.stage();
        if (stage == TaskProcessor::WorkingStage || task.state() != TaskInfo::WaitingState)
            return;
        choose();
        if (onWait)
            onWait(processor);
        if (processor.stage() == stage)
            processor.proceed();
    });
    QObject::connect(&processor, &QThread::finished, &loop, &QEventLoop::quit);
    m_processor = &processor;
    processor.start();
    loop.exec();
    processor.wait();
    m_processor = nullptr;
    return task.state() == TaskInfo::SuccessState;
}

std::unique_ptr<IConnection> Pair::makeConnection(const ConnectionInfo &info)
{
    const Side side = info == task.sourceInfo() ? Side::Source : Side::Target;
    return std::make_unique<FaultyConnection>(
        info.getConnection(),
        [this, side](const QString &name, const QString &path) {
            std::unique_lock lock(m_faultMutex, std::defer_lock);
            if (faultsTakeTurns)
                lock.lock();
            return fault && fault({side, name, path});
        },
        transfers);
}

QString Pair::log() const
{
    QFile file(task.logFilePath());
    return file.open(QFile::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

FileNode Pair::history(Side side) const
{
    FileNode root;
    if (const auto tree = HistoryFile::read((*this)[side].path(Reserved::historyFile), root.names(),
                                            HistoryFile::Encoding::Gzip))
        root = std::move(*tree);
    return root;
}

QList<Tree> Pair::versions(Side side) const
{
    QList<Tree> trees;
    const QDir folder((*this)[side].path(Reserved::versioningFolder));
    for (const QString &stamp : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        trees.append(readTree(folder.filePath(stamp)));
    return trees;
}

QStringList Pair::partialCopies(Side side) const
{
    const QDir root((*this)[side].path());
    QStringList paths;
    QDirIterator found(root.path(), {"Pellimor_Copy*"}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        paths.append(root.relativeFilePath(found.next()));
    paths.sort();
    return paths;
}

QString Pair::saveTask() const
{
    const QString path = m_scratch.path("tasks.tsk");
    TaskList list;
    list.append(std::make_unique<TaskInfo>(task));
    if (!list.save(path))
        qFatal("Cannot save the task.");
    return path;
}
