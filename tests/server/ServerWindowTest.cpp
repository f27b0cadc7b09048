#include "platform/Folders.h"
#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "server/MainWindow.h"
#include "tests/platform/DesktopSession.h"
#include "tests/server/Login.h"
#include "tests/support/Patience.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <future>

namespace {

const QString emptyPasswordRefusal = "Enter a password to enable the file server. Without one, "
                                     "anyone on the network could reach all of your files.";

/// Logs in from another thread, so that this one could accept the connection.
bool logsInMeanwhile(const QString &password)
{
    auto login = std::async(std::launch::async, logsIn, password);
    return QTest::qWaitFor(
               [&] { return login.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               patienceMs)
           && login.get();
}

} // namespace

class ServerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_window.reset(); }
    void trayOpensTheWindow();
    void cancellingOrClosingChangesNothing();
    void passwordThatCannotBeSavedIsReported();
    void emptyPasswordIsRefused();
    void unreadablePasswordKeepsTheOneInUse();
    void staysResponsiveWhileTheKeyringDoesNotAnswer();
    void okAppliesAtOnce(); // Last, as it ends the application: no message box opens after that.

private:
    /// Shows the form, once it has the password.
    void openSetup()
    {
        m_window->showSetup();
        QTRY_VERIFY(child(*m_window, "lineEditPassword").isEnabled());
    }

    DesktopSession m_session;
    SingleInstance m_instance;
    std::optional<MainWindow> m_window;
};

void ServerWindowTest::init()
{
    REQUIRE_ISOLATION();
    Sandbox::reset();
    Settings::enableServer.setValue(true);
    QVERIFY(ServerPassword::write("first"));
    QVERIFY(m_window.emplace().init(&m_instance));
}

void ServerWindowTest::trayOpensTheWindow()
{
    auto *tray = m_window->findChild<QSystemTrayIcon *>();
    QVERIFY(tray->isVisible() && !tray->icon().pixmap(16).isNull());
    QCOMPARE(tray->contextMenu()->actions().first()->text(), "&Quit");

    for (const auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick,
                              QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
        emit tray->activated(reason);
        QCOMPARE(m_window->isVisible(),
                 reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick);
        m_window->hide();
    }
}

void ServerWindowTest::cancellingOrClosingChangesNothing()
{
    openSetup();
    screenshot(*m_window, "server");
    for (const bool byButton : {true, false}) {
        type(*m_window, "lineEditPassword", "edited");
        click(*m_window, "checkBoxEnable");
        if (byButton)
            click(*m_window, "pushButtonCancel");
        else
            m_window->close();
        QVERIFY(!m_window->isVisible() && isServing());

        openSetup();
        QCOMPARE(child<QLineEdit>(*m_window, "lineEditPassword").text(), "first");
        QVERIFY(!child<QLineEdit>(*m_window, "lineEditPassword").displayText().contains("first"));
        QVERIFY(isChecked(*m_window, "checkBoxEnable"));
    }
}

void ServerWindowTest::okAppliesAtOnce()
{
    openSetup();
    type(*m_window, "lineEditPassword", "second");
    click(*m_window, "pushButtonOK");
    QTRY_VERIFY(!m_window->isVisible());
    QCOMPARE(ServerPassword::read(), "second");
    QTRY_VERIFY_WITH_TIMEOUT(logsInMeanwhile("second"), patienceMs);

    openSetup();
    click(*m_window, "checkBoxEnable");
    QTimer::singleShot(0, [this] { click(*m_window, "pushButtonOK"); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Settings::enableServer.value() && !isServing());
}

void ServerWindowTest::passwordThatCannotBeSavedIsReported()
{
    openSetup();
    QFile inTheWay(Folders::data() + "/credentials");
    QVERIFY(QDir(inTheWay.fileName()).removeRecursively() && inTheWay.open(QFile::WriteOnly));

    DialogUser user;
    click(*m_window, "pushButtonOK");
    QTRY_VERIFY(child(*m_window, "pushButtonOK").isEnabled());
    QCOMPARE(user.takeMessages(), "Pellimor Server: The password could not be saved.");
    QVERIFY(m_window->isVisible());
}

void ServerWindowTest::emptyPasswordIsRefused()
{
    openSetup();
    type(*m_window, "lineEditPassword", "");
    DialogUser user;
    click(*m_window, "pushButtonOK");
    QCOMPARE(user.takeMessages(), "Pellimor Server: " + emptyPasswordRefusal);
    QVERIFY(m_window->isVisible());
    QCOMPARE(ServerPassword::read(), "first");
    QVERIFY(logsInMeanwhile("first"));
}

void ServerWindowTest::unreadablePasswordKeepsTheOneInUse()
{
    QVERIFY(ServerPassword::write("second"));
    QVERIFY(QDir(Folders::data()).removeRecursively());
    m_window->messageReceived("Update");
    QVERIFY(logsInMeanwhile("first"));
    openSetup();
    QTRY_VERIFY(child<QLabel>(*m_window, "labelWarning").isVisible());
    screenshot(*m_window, "server-warning");
    QCOMPARE(textOf(*m_window, "labelWarning"),
             "The new password could not be read, so the server still asks for the one before.");

    QVERIFY(ServerPassword::write("second"));
    m_window->messageReceived("Update");
    QTRY_VERIFY_WITH_TIMEOUT(logsInMeanwhile("second"), patienceMs);
    QVERIFY(!child<QLabel>(*m_window, "labelWarning").isVisible());
}

void ServerWindowTest::staysResponsiveWhileTheKeyringDoesNotAnswer()
{
    m_window.reset();
    Sandbox::reset();
    Settings::enableServer.setValue(true);
    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    const auto stopKeyring = qScopeGuard([this] { QVERIFY(m_session.reset()); });
    QVERIFY(ServerPassword::write("first"));
    QVERIFY(m_window.emplace().init(&m_instance));
    QVERIFY(ServerPassword::write("second"));

    m_session.freezeKeyring();
    QElapsedTimer clock;
    clock.start();
    m_window->messageReceived("Update");
    m_window->showSetup();
    QVERIFY(clock.elapsed() < 5'000);
    const auto &waiting = child<QLabel>(*m_window, "labelKeyring");
    QTRY_VERIFY(waiting.isVisible());
    QVERIFY(!child(*m_window, "lineEditPassword").isEnabled());
    screenshot(*m_window, "server-waiting");
    click(*m_window, "pushButtonCancel");
    QVERIFY(!m_window->isVisible());
    QVERIFY(logsInMeanwhile("first"));

    m_session.thawKeyring();
    QTRY_VERIFY_WITH_TIMEOUT(logsInMeanwhile("second"), patienceMs);
    QTRY_VERIFY(!waiting.isVisible());
    openSetup();
    QCOMPARE(textOf(*m_window, "lineEditPassword"), "second");
}

int main(int argc, char **argv)
{
    return runTest<ServerWindowTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ServerWindowTest.moc"
