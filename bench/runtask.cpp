// A development driver: runs the first task of a task file once, without a display. Nobody is
// there to review the planned actions, so a run that waits for a review is cancelled, unless
// "accept" takes the plan as it stands.

#include "engine/run/RestoreProcessor.h"
#include "engine/task/TaskList.h"
#include "platform/FileDescriptor.h"
#include "platform/Identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTextStream>

#include <sys/signalfd.h>

#include <csignal>

namespace {

constexpr char usage[] = "Usage: runtask TASKFILE [accept | restore source|target STEP FOLDER]";

struct RestoreRequest
{
    bool fromSource = false;
    int step = 0;
    ConnectionInfo folder;
};

std::optional<RestoreRequest> parseRestore(const QStringList &words)
{
    if (words.size() != 4 || words[0] != "restore"
        || (words[1] != "source" && words[1] != "target"))
        return std::nullopt;
    bool isNumber = false;
    const RestoreRequest request{words[1] == "source",
                                 words[2].toInt(&isNumber),
                                 {ConnectionInfo::LocalConnection, QDir(words[3]).absolutePath()}};
    return isNumber ? std::optional(request) : std::nullopt;
}

bool isSameFolder(const ConnectionInfo &location, const ConnectionInfo &folder)
{
    const QString path = QDir(folder.getHost()).canonicalPath();
    return location.getType() == ConnectionInfo::LocalConnection && !path.isEmpty()
           && QDir(location.getHost()).canonicalPath() == path;
}

/// Each of these setters does nothing outside its own wait.
void choose(RestoreProcessor &processor, const TaskInfo &task, const RestoreRequest &request)
{
    processor.setRestoreFromSource(request.fromSource);
    processor.setHistoryIndex(request.step);
    processor.setDestination(request.folder);
    processor.setDestinationKind(
        isSameFolder(task.sourceInfo(), request.folder)   ? RestoreProcessor::RestoreToSource
        : isSameFolder(task.targetInfo(), request.folder) ? RestoreProcessor::RestoreToTarget
                                                          : RestoreProcessor::RestoreToCustom);
}

void listTargetLosses(const TreeComparer &comparer, const FileNode &node, QTextStream &out)
{
    const FileAction action = comparer.action(&node);
    if (deletesOn(action, Side::Target) || action == overwriteOn(Side::Target)) {
        out << '/' << node.relativePath() << '\n';
        return;
    }
    for (int i = 0; action != FileAction::Equal && i < node.childCount(); ++i)
        listTargetLosses(comparer, *node.child(i), out);
}

/// Says what the review would have shown, and declines it.
void declineReview(TaskProcessor &processor)
{
    QTextStream out(stderr);
    out << "The run waits for a review of its actions. Without \"accept\" it stops here, and "
           "so keeps on the Target what it would remove or write over:\n";
    listTargetLosses(*processor.comparer(), *processor.comparer()->sourceRoot(), out);
    out.flush();
    processor.cancelAndQuit();
}

/// Makes SIGINT readable instead of fatal, in this thread and in those that it starts.
FileDescriptor catchInterrupt()
{
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
    return FileDescriptor(signalfd(-1, &interrupt, SFD_CLOEXEC));
}

void runToEnd(TaskInfo &task, TaskProcessor &processor, const FileDescriptor &interrupt,
              const std::function<void()> &answerWait)
{
    QEventLoop loop;
    QSocketNotifier interrupted(interrupt.get(), QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, &loop, [&] {
        interrupted.setEnabled(false);
        processor.cancelAndQuit();
    });
    QObject::connect(&task, &TaskInfo::stateChanged, &loop, [&] {
        if (processor.stage() == TaskProcessor::WorkingStage)
            return;
        answerWait();
        processor.proceed();
    });
    QObject::connect(&processor, &QThread::finished, &loop, &QEventLoop::quit);
    processor.start();
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    const FileDescriptor interrupt = catchInterrupt();
    const QCoreApplication application(argc, argv);
    Identity::apply();

    const QStringList arguments = QCoreApplication::arguments();
    const auto request = parseRestore(arguments.mid(2));
    const bool accepts = arguments.size() == 3 && arguments[2] == "accept";
    if (arguments.size() != 2 && !request && !accepts) {
        qCritical(usage);
        return EXIT_FAILURE;
    }
    TaskList tasks;
    if (!tasks.load(arguments[1]) || tasks.count() == 0) {
        qCritical("There is no task in %s.", qPrintable(arguments[1]));
        return EXIT_FAILURE;
    }

    TaskInfo &task = *tasks.at(0);
    if (request) {
        RestoreProcessor processor(&task);
        runToEnd(task, processor, interrupt, [&] { choose(processor, task, *request); });
    } else {
        TaskProcessor processor(&task);
        runToEnd(task, processor, interrupt, [&] {
            if (!accepts)
                declineReview(processor);
        });
    }
    if (task.state() == TaskInfo::SuccessState)
        return EXIT_SUCCESS;
    qCritical("%s (see %s)", qPrintable(task.lastError()), qPrintable(task.logFilePath()));
    return EXIT_FAILURE;
}
