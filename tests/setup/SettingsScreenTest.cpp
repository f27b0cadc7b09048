#include "setup/SettingsScreen.h"
#include "platform/Folders.h"
#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "tests/server/Login.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

#include <QDir>
#include <QHostInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>

namespace {

constexpr int patienceMs = 60'000;
const Setting<QString> plainPassword{"serverPassword"};

/// The program beside this one runs PellimorServer, and then notes its exit code and arguments.
QFile serverNote()
{
    return QFile(QDir::home().filePath("server-ended"));
}

/// Presses Apply, and says whether that started the server without arguments and it ended well.
bool applies(const SettingsScreen &screen)
{
    serverNote().remove();
    const QSignalSpy finished(&screen, &SettingsScreen::finished);
    click(screen, "commandLinkButtonApply");
    QFile note = serverNote();
    return finished.size() == 1 && QTest::qWaitFor([&] { return note.size() > 0; }, patienceMs)
           && note.open(QIODevice::ReadOnly) && note.readAll() == "0\n";
}

QStringList shown(const SettingsScreen &screen)
{
    QStringList values;
    for (const QString box : {"KeepRunning", "Reconnect", "EnableServer", "AutoUpdate"}) {
        if (isChecked(screen, "checkBox" + box))
            values.append(box);
    }
    return values << textOf(screen, "spinBoxReconnectAttemps")
                  << textOf(screen, "spinBoxReconnectDelay")
                  << textOf(screen, "lineEditServerPassword");
}

const QStringList defaults = {"KeepRunning", "Reconnect", "AutoUpdate", "5", "30", ""};

/// A file in place of the data folder leaves nowhere to keep a password's key.
[[nodiscard]] auto blockPasswords()
{
    const QString path = Folders::data();
    if (!QDir(path).removeRecursively() || !QFile(path).open(QIODevice::WriteOnly))
        qFatal("Cannot replace the data folder.");
    return qScopeGuard([path] { QFile::remove(path); });
}

void changeSettings(const SettingsScreen &screen)
{
    for (const QString box : {"KeepRunning", "Reconnect", "AutoUpdate"})
        click(screen, "checkBox" + box);
    type(screen, "spinBoxReconnectAttemps", "7");
    type(screen, "spinBoxReconnectDelay", "0");
    type(screen, "lineEditServerPassword", "secret");
}

} // namespace

class SettingsScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { Sandbox::reset(); }
    void cancelWritesNothing();
    void applyWritesEverything();
    void oldValuesAreBroughtIntoShape();
    void unreadablePasswordIsNotReplacedByNone();
    void serverIsNotEnabledWithoutAPassword();
    void serverWithoutAPasswordShowsAsOff();
    void serverStaysOffWhenItsPasswordCannotBeSaved();
    void serverGoesOffAlsoWhenItsPasswordCannotBeSaved();
    void applyReachesARunningServer();
    void checksForUpdatesOnRequest();
};

void SettingsScreenTest::cancelWritesNothing()
{
    SettingsScreen screen;
    screen.show();
    screenshot(screen, "settings");
    QCOMPARE(shown(screen), defaults);
    QCOMPARE(textOf(screen, "labelHostName"), QHostInfo::localHostName());

    const QSignalSpy finished(&screen, &SettingsScreen::finished);
    changeSettings(screen);
    QVERIFY(!child<QLineEdit>(screen, "lineEditServerPassword").displayText().contains("secret"));
    click(screen, "commandLinkButtonCancel");
    QCOMPARE(finished.size(), 1);
    screen.loadSettings();
    QCOMPARE(shown(screen), defaults);
}

void SettingsScreenTest::applyWritesEverything()
{
    SettingsScreen screen;
    screen.show();
    changeSettings(screen);
    QVERIFY(applies(screen));

    const QSettings store(Identity::organization, Identity::product);
    for (const char *key : {"closeToTray", "autoRecconnect", "enableServer", "UpdateAutoRun"})
        QCOMPARE(store.value(key).toString(), "false");
    QCOMPARE(store.value("reconnectAttempts").toString(), "7");
    QCOMPARE(store.value("reconnectDelay").toString(), "0");
    QCOMPARE(shown(SettingsScreen()), QStringList({"7", "0", "secret"}));
}

void SettingsScreenTest::oldValuesAreBroughtIntoShape()
{
    Setting<QString>{"reconnectAttempts"}.setValue("many");
    Settings::reconnectDelay.setValue(500);
    plainPassword.setValue("in the clear");
    SettingsScreen screen;
    screen.show();
    QVERIFY(applies(screen));

    QCOMPARE(Settings::reconnectAttempts.value(), 1);
    QCOMPARE(Settings::reconnectDelay.value(), 99);
    QCOMPARE(ServerPassword::read().value_or("unreadable"), "in the clear");
    QVERIFY(!plainPassword.value().contains("in the clear"));
}

void SettingsScreenTest::unreadablePasswordIsNotReplacedByNone()
{
    Setting<QByteArray>{"serverPassword"}.setValue("another user's");
    SettingsScreen screen;
    screen.show();
    QVERIFY(applies(screen));
    QVERIFY(!ServerPassword::read());
}

void SettingsScreenTest::serverIsNotEnabledWithoutAPassword()
{
    DialogUser user;
    for (const QString stored : {"", "first"}) {
        QVERIFY(ServerPassword::write(stored));
        SettingsScreen screen;
        screen.show();
        const QSignalSpy finished(&screen, &SettingsScreen::finished);
        changeSettings(screen);
        click(screen, "checkBoxEnableServer");
        type(screen, "lineEditServerPassword", "");
        click(screen, "commandLinkButtonApply");
        QCOMPARE(user.takeMessages(),
                 "Pellimor File Server: Enter a password to enable the file server. Without one, "
                 "anyone on the network could reach all of your files.");
        QCOMPARE(finished.size(), 0);
        QStringList unchanged = defaults;
        unchanged.last() = stored;
        QCOMPARE(shown(SettingsScreen()), unchanged);
    }
}

// Settings of another version, or made by hand, can enable the server without a password.
void SettingsScreenTest::serverWithoutAPasswordShowsAsOff()
{
    Settings::enableServer.setValue(true);
    const auto stateOf = [](const SettingsScreen &screen) {
        const QWidget &note = child(screen, "labelServerState");
        return QStringList({isChecked(screen, "checkBoxEnableServer") ? "on" : "off",
                            note.isVisible() ? textOf(screen, "labelServerState") : "no note"});
    };
    SettingsScreen screen;
    screen.show();
    QVERIFY(!isChecked(screen, "checkBoxEnableServer"));
    QCOMPARE(stateOf(screen),
             QStringList({"off", "The file server is off, as it has no password."}));
    screenshot(screen, "settings-server-without-password");

    Setting<QByteArray>{"serverPassword"}.setValue("another user's");
    screen.loadSettings();
    QCOMPARE(stateOf(screen),
             QStringList({"on", "The password could not be read: nobody can log in."}));

    QVERIFY(ServerPassword::write("secret"));
    screen.loadSettings();
    QCOMPARE(stateOf(screen), QStringList({"on", "no note"}));
    Settings::enableServer.setValue(false);
    screen.loadSettings();
    QCOMPARE(stateOf(screen), QStringList({"off", "no note"}));

    // Apply would leave a server running behind the test.
    QVERIFY(ServerPassword::write(""));
    Settings::enableServer.setValue(true);
    screen.loadSettings();
    click(screen, "checkBoxEnableServer");
    type(screen, "lineEditServerPassword", "new");
    QVERIFY(isChecked(screen, "checkBoxEnableServer"));
}

void SettingsScreenTest::serverStaysOffWhenItsPasswordCannotBeSaved()
{
    const auto unblock = blockPasswords();
    DialogUser user;
    SettingsScreen screen;
    screen.show();
    const QSignalSpy finished(&screen, &SettingsScreen::finished);
    click(screen, "checkBoxEnableServer");
    changeSettings(screen);
    click(screen, "commandLinkButtonApply");
    QCOMPARE(user.takeMessages(), "Error: The password could not be saved.");
    QCOMPARE(shown(SettingsScreen()), QStringList({"7", "0", ""}));
    QCOMPARE(finished.size(), 0);
}

void SettingsScreenTest::serverGoesOffAlsoWhenItsPasswordCannotBeSaved()
{
    Settings::enableServer.setValue(true);
    Setting<QByteArray>{"serverPassword"}.setValue("another user's");
    const auto unblock = blockPasswords();
    DialogUser user;
    SettingsScreen screen;
    screen.show();
    click(screen, "checkBoxEnableServer");
    changeSettings(screen);
    QVERIFY(applies(screen));
    QCOMPARE(user.takeMessages(), "Error: The password could not be saved.");
    QCOMPARE(shown(SettingsScreen()), QStringList({"7", "0", ""}));
}

void SettingsScreenTest::applyReachesARunningServer()
{
    REQUIRE_ISOLATION();
    Settings::enableServer.setValue(true);
    QVERIFY(ServerPassword::write("first"));
    QProcess server;
    server.start(Sandbox::program("PellimorServer"), {});
    QTRY_VERIFY_WITH_TIMEOUT(logsIn("first"), patienceMs);

    SettingsScreen screen;
    screen.show();
    type(screen, "lineEditServerPassword", "second");
    QVERIFY(applies(screen));
    QTRY_VERIFY_WITH_TIMEOUT(logsIn("second"), patienceMs);
    QVERIFY(!logsIn("first"));

    click(screen, "checkBoxEnableServer");
    QVERIFY(applies(screen));
    QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, patienceMs);
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
}

void SettingsScreenTest::checksForUpdatesOnRequest()
{
    REQUIRE_ISOLATION();
    SettingsScreen screen;
    screen.show();
    click(screen, "pushButtonUpdate");
    QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeWindow()));
    QApplication::activeWindow()->close();
    QCOMPARE(shown(screen), defaults);
}

int main(int argc, char **argv)
{
    return runTest<SettingsScreenTest>(argc, argv, Sandbox::PrivateNetwork);
}

#include "SettingsScreenTest.moc"
