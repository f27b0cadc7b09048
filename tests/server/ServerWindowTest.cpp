#include "platform/Folders.h"
#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"
#include "server/MainWindow.h"
#include "tests/server/Login.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <future>

class ServerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_window.reset(); }
    void trayOpensTheWindow();
    void cancellingOrClosingChangesNothing();
    void passwordThatCannotBeSavedIsReported();
    void okAppliesAtOnce(); // Last, as it ends the application: no message box opens after that.

private:
    template<typename Child>
    Child *child(const QString &name = {}) const
    {
        return m_window->findChild<Child *>(name);
    }
    void click(const QString &name) const
    {
        QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton);
    }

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
    auto *tray = child<QSystemTrayIcon>();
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
    m_window->showSetup();
    for (const bool byButton : {true, false}) {
        QTest::keyClicks(child<QLineEdit>(), "edited");
        child<QCheckBox>()->click();
        if (byButton)
            click("pushButtonCancel");
        else
            m_window->close();
        QVERIFY(!m_window->isVisible() && isServing());

        m_window->showSetup();
        QCOMPARE(child<QLineEdit>()->text(), "first");
        QVERIFY(!child<QLineEdit>()->displayText().contains("first"));
        QVERIFY(child<QCheckBox>()->isChecked());
    }
}

void ServerWindowTest::okAppliesAtOnce()
{
    m_window->showSetup();
    child<QLineEdit>()->setText("second");
    click("pushButtonOK");
    QVERIFY(!m_window->isVisible());
    QCOMPARE(ServerPassword::read(), "second");
    // The client blocks, and this thread has to accept its connection.
    auto login = std::async(std::launch::async, logsIn, "second");
    QTRY_VERIFY_WITH_TIMEOUT(login.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                             60000);
    QVERIFY(login.get());

    m_window->showSetup();
    child<QCheckBox>()->click();
    QTimer::singleShot(0, [this] { click("pushButtonOK"); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Settings::enableServer.value() && !isServing());
}

void ServerWindowTest::passwordThatCannotBeSavedIsReported()
{
    m_window->showSetup();
    QFile inTheWay(Folders::data() + "/credentials");
    QVERIFY(QDir(inTheWay.fileName()).removeRecursively() && inTheWay.open(QFile::WriteOnly));

    QString warning;
    QTimer::singleShot(0, &*m_window, [&] {
        warning = child<QMessageBox>()->text();
        child<QMessageBox>()->accept();
    });
    click("pushButtonOK");
    QCOMPARE(warning, "The password could not be saved.");
    QVERIFY(m_window->isVisible());
}

int main(int argc, char **argv)
{
    return runTest<ServerWindowTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "ServerWindowTest.moc"
