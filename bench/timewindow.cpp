// timewindow SOURCE TARGET: backs a folder up through the real main window, and prints how long the
// user has to wait for the window, one "name<tab>seconds" to a line.

#include "tests/app/WindowDriver.h"
#include "tests/support/Sandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTreeView>

#include <cstdio>

namespace {

constexpr int patienceMs = 600000;
const QString startOrStop = "commandLinkButtonTaskAction";

void await(const std::function<bool()> &condition)
{
    if (!QTest::qWaitFor(condition, patienceMs))
        qFatal("The window has not got there.");
}

void report(const char *name, qint64 milliseconds)
{
    std::printf("%s\t%.3f\n", name, double(milliseconds) / 1000);
}

/// Repaints the window over and over during `action`, and reports the longest time between two.
void reportLongestFreeze(const char *name, QWidget &window, const std::function<void()> &action)
{
    qint64 longest = 0;
    QElapsedTimer sincePaint;
    const auto paint = [&] {
        window.repaint();
        longest = std::max(longest, sincePaint.restart());
    };
    QTimer timer;
    timer.callOnTimeout(paint);
    timer.start(16);
    sincePaint.start();
    action();
    paint();
    report(name, longest);
}

void reportTree(const char *name, WindowDriver &user, const QString &button, const QString &page,
                const QString &treeName)
{
    reportLongestFreeze(name, user.window, [&] {
        user.click(button);
        await([&] { return user.isOn(page); });
        auto &tree = child<QTreeView>(user.page(), treeName);
        for (QModelIndex row = tree.model()->index(0, 0); row.isValid();
             row = tree.model()->index(0, 0, row))
            tree.expand(row);
    });
}

void reportStop(const char *name, WindowDriver &user, const std::function<bool()> &isTime)
{
    await([&] { return user.isOn("tabTaskRunning") && isTime(); });
    screenshot(user.window, "main-progress");
    QElapsedTimer timer;
    timer.start();
    user.click(startOrStop);
    await([&] { return user.showsStatus("Task run with error."); });
    report(name, timer.elapsed());
}

void measure(WindowDriver &user)
{
    user.click(startOrStop);
    reportStop("Stop while scanning", user,
               [&] { return user.text("labelCurrentAction").startsWith("Scanning"); });

    user.task().setDisplayActions(true);
    reportTree("Opening the review", user, startOrStop, "tabPrompt", "treeViewActionPicker");
    user.click("commandLinkButtonApplyActions");
    reportStop("Stop while copying", user,
               [&] { return child<QProgressBar>(user.page(), "progressBar").value() >= 30; });

    user.task().setDisplayActions(false);
    reportLongestFreeze("Longest freeze in a run", user.window, [&] {
        user.click(startOrStop);
        await([&] { return user.showsStatus("Task run successfully."); });
    });
    reportTree("Opening the history", user, "commandLinkButtonRestore", "tabSelectHistory",
               "treeViewSelectHistory");
}

} // namespace

int main(int argc, char **argv)
{
    const Sandbox sandbox(Sandbox::FoldersOnly);
    const QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("Usage: timewindow SOURCE TARGET\n", stderr);
        return 2;
    }
    storeTask(backupTask("Many files", arguments[1], arguments[2]));
    WindowDriver user;
    measure(user);
    return 0;
}
