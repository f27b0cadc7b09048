#include "tests/app/Desktop.h"
#include "app/Application.h"
#include "platform/Settings.h"
#include "tests/app/WindowDriver.h"
#include "tests/support/Folder.h"
#include "tests/support/Sandbox.h"

#include <QAbstractButton>
#include <QLabel>

namespace {

/// The texts of the balloon that shows.
QStringList balloon()
{
    QStringList texts;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->inherits("QBalloonTip") || !widget->isVisible())
            continue;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            texts << label->text();
    }
    texts.removeAll({});
    return texts;
}

/// The real program, started from a folder in which a script takes the file server's place.
class Program : public QProcess
{
public:
    Program(const Folder &folder, const QStringList &arguments = {})
    {
        setProcessChannelMode(ForwardedChannels);
        start(folder.path("Pellimor"), arguments);
    }

    /// The tray icon is a window of the same name, but a small one.
    bool showsWindow() const
    {
        return Desktop::xdotool({"search", "--all", "--onlyvisible", "--pid", pid(), "--name",
                                 "^Pellimor$", "getwindowgeometry", "%@"})
            .contains(QRegularExpression(R"(Geometry: \d{3,}x\d{3,})"));
    }
    bool isInFront() const { return showsWindow() && activeWindowOwner() == pid(); }
    bool hasEndedWell() const
    {
        return state() == NotRunning && exitStatus() == NormalExit && exitCode() == 0;
    }

private:
    QString pid() const { return QString::number(processId()); }
    static QString activeWindowOwner()
    {
        return Desktop::xdotool({"getactivewindow", "getwindowpid"});
    }
};

void clickTrayIcon(int button)
{
    Desktop::xdotool({"mousemove", QString::number(Desktop::firstTrayIcon.x()),
                      QString::number(Desktop::firstTrayIcon.y()), "click",
                      QString::number(button)});
}

} // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void programLivesInTheTrayUntilQuit();
    void programStartedWithAnArgumentStaysHidden();
    void terminationStopsTheRunsAndSaves();

    void balloonsShowOnlyWhileTheWindowIsAway();
    void firstBackupOverFilesWaitsForTheUser();
    void windowComesBackMaximised();
    void closeEndsTheProgramWhenTheTrayIsNotWanted();
    void onlyAQuitRequestEndsTheEventLoop();

private:
    void storeRealtimeTask() const;

    const Folder m_programs;
    const Folder m_source{{{"a.txt", "one"}}};
    std::optional<Folder> m_target;
};

void DesktopTest::initTestCase()
{
    QVERIFY(QFile::copy(Sandbox::program("Pellimor"), m_programs.path("Pellimor")));
    m_programs.write("PellimorServer", "#!/bin/sh\necho $# >>\"$0.starts\"\n");
    QVERIFY(QFile::setPermissions(m_programs.path("PellimorServer"),
                                  QFile::ReadOwner | QFile::ExeOwner));
    AWAIT(QSystemTrayIcon::isSystemTrayAvailable());
}

void DesktopTest::init()
{
    Sandbox::reset();
    QSettings().setValue("UpdateAutoRun", false); // The build may know a real update service.
    m_programs.write("PellimorServer.starts");
    m_target.emplace();
}

void DesktopTest::storeRealtimeTask() const
{
    auto task = backupTask("Notes", m_source.path(), m_target->path());
    task->schedule().setType(Schedule::Realtime);
    storeTask(std::move(task));
}

void DesktopTest::programLivesInTheTrayUntilQuit()
{
    storeTask(backupTask("Notes", m_source.path(), m_target->path()));
    Settings::firstClose.setValue(false); // Its balloon could get under the pointer.
    Program program(m_programs);
    const auto closeWindow = [&] {
        AWAIT(program.isInFront());
        Desktop::xdotool({"key", "alt+F4"});
        AWAIT(!program.showsWindow());
    };

    closeWindow();
    AWAIT((clickTrayIcon(1), program.showsWindow()));
    closeWindow();
    const Program second(m_programs);
    AWAIT(second.hasEndedWell());
    closeWindow();

    // On a busy machine the menu can open after the key, or miss the click: both are tried again.
    AWAIT((clickTrayIcon(3), Desktop::xdotool({"key", "q"}), program.hasEndedWell()));
    QCOMPARE(m_programs.read("PellimorServer.starts"), "0\n");
    QVERIFY(!Settings::geometry.value().isEmpty());
    QCOMPARE(WindowDriver().taskNames(), QStringList("Notes"));
}

void DesktopTest::programStartedWithAnArgumentStaysHidden()
{
    storeRealtimeTask();
    Settings::closeToTray.setValue(false);
    const Program unwanted(m_programs, {"tray"});
    AWAIT(unwanted.hasEndedWell());
    QCOMPARE(m_target->tree(), Tree());

    Settings::closeToTray.setValue(true);
    Program program(m_programs, {"tray"});
    AWAIT(m_target->tree() == m_source.tree());
    AWAIT(m_programs.read("PellimorServer.starts") == "0\n");
    QVERIFY(!program.showsWindow());
    program.terminate();
    AWAIT(program.hasEndedWell());
}

void DesktopTest::terminationStopsTheRunsAndSaves()
{
    storeRealtimeTask();
    Program program(m_programs);
    AWAIT(program.showsWindow() && m_target->tree() == m_source.tree());
    program.terminate();
    AWAIT(program.hasEndedWell());
    QVERIFY(storedTasks()->at(0)->lastRun().isValid());
}

void DesktopTest::balloonsShowOnlyWhileTheWindowIsAway()
{
    storeTask(backupTask("Notes", m_source.path(), m_target->path()));
    WindowDriver user;
    const auto *icon = user.window.findChild<QSystemTrayIcon *>();
    AWAIT(icon->geometry().isValid());
    user.click("commandLinkButtonTaskAction");
    AWAIT(user.showsStatus("Task run successfully."));
    QCoreApplication::processEvents();
    QCOMPARE(balloon(), QStringList());

    user.window.close();
    AWAIT(balloon().value(1).startsWith("Pellimor is still running"));
    QVERIFY(!user.window.isVisible() && user.finished.isEmpty());
    QVERIFY(!Settings::firstClose.value());

    user.keeper().runs().start(user.task());
    AWAIT(balloon() == QStringList({"Notes", "Task completed successfully."}));
    user.keeper().runs().restore(user.task());
    AWAIT(balloon() == QStringList({"Notes", "Waiting for your input."}));
    // The balloon and the page follow two signals of the run, which may come in either order.
    AWAIT(user.isOn("tabSelectHistory"));
    child<QAbstractButton>(user.page(), "commandLinkButtonCancelSelectHistory").click();
    AWAIT(balloon() == QStringList({"Notes", "Task completed with errors."}));

    user.pickInTray("&Open");
    user.window.close();
    QCoreApplication::processEvents();
    QVERIFY(!balloon().contains("Pellimor"));
}

// As the schedule starts a run, while the window is away.
void DesktopTest::firstBackupOverFilesWaitsForTheUser()
{
    m_target->write("mine", "the only copy");
    storeTask(backupTask("Notes", m_source.path(), m_target->path()));
    WindowDriver user;
    AWAIT(user.window.findChild<QSystemTrayIcon *>()->geometry().isValid());
    user.window.close();
    QVERIFY(!user.window.isVisible());

    user.keeper().runs().start(user.task());
    AWAIT(balloon().value(0) == "Notes");
    QCOMPARE(balloon(), QStringList({"Notes", "Waiting for your input."}));
    user.pickInTray("&Open");
    AWAIT(user.isOn("tabPrompt") && rowsOf(user.page(), "treeViewActionPicker").contains("mine"));
    user.click("commandLinkButtonCancelActions");
    AWAIT(user.task().isIdle());
    QCOMPARE(m_target->tree(), Tree({{"mine", "the only copy"}}));
}

void DesktopTest::windowComesBackMaximised()
{
    WindowDriver user;
    QVERIFY(QTest::qWaitForWindowExposed(&user.window));
    user.window.showMaximized();
    AWAIT(user.window.width() > 1200);
    Desktop::xdotool({"windowminimize", QString::number(user.window.winId())});
    AWAIT(user.window.isMinimized());

    user.pickInTray("&Open");
    AWAIT(user.window.isActiveWindow() && user.window.windowState() == Qt::WindowMaximized);
}

void DesktopTest::closeEndsTheProgramWhenTheTrayIsNotWanted()
{
    Settings::closeToTray.setValue(false);
    WindowDriver user;
    user.window.close();
    QCOMPARE(user.finished.count(), 1);
}

void DesktopTest::onlyAQuitRequestEndsTheEventLoop()
{
    MainWindow window;
    bool quitWasRequested = false;
    QTimer::singleShot(0, &window, [&] {
        QMessageBox box;
        box.show();
        box.close();
        QTest::qWait(0);
        QTimer::singleShot(0, &window, [&] {
            window.show();
            quitWasRequested = true;
            QCoreApplication::quit();
        });
    });
    QCOMPARE(Application::exec(), 0);
    QVERIFY(quitWasRequested);
}

int main(int argc, char **argv)
{
    const Sandbox sandbox(Sandbox::FoldersOnly);
    const Desktop desktop;
    const Application application(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopTest.moc"
