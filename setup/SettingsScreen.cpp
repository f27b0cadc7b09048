#include "setup/SettingsScreen.h"
#include "ui_SettingsScreen.h"

#include "lanvoy/HostFinder.h"
#include "platform/Programs.h"
#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "setup/FormHelpers.h"
#include "update/Update.h"

SettingsScreen::SettingsScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::SettingsScreen>())
{
    m_ui->setupUi(this);
    connect(m_ui->pushButtonUpdate, &QPushButton::clicked, this,
            [] { Update::getUpdater()->manualCheck(); });
    connect(m_ui->commandLinkButtonApply, &QPushButton::clicked, this, &SettingsScreen::apply);
    connect(m_ui->commandLinkButtonCancel, &QPushButton::clicked, this, &SettingsScreen::finished);
    loadSettings();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::loadSettings()
{
    m_ui->checkBoxAutoUpdate->setChecked(Update::getUpdater()->autoRun());
    m_ui->checkBoxReconnect->setChecked(Settings::autoReconnect.value());
    m_ui->spinBoxReconnectAttemps->setValue(Settings::reconnectAttempts.value());
    m_ui->spinBoxReconnectDelay->setValue(Settings::reconnectDelay.value());
    m_ui->labelHostName->setText(HostFinder::localHostName());
    m_loadedPassword = ServerPassword::read();
    m_ui->lineEditServerPassword->setText(m_loadedPassword.value_or(QString()));
    showServerState();
    m_ui->checkBoxKeepRunning->setChecked(Settings::closeToTray.value());
}

// The server does not start with the empty password, however it is enabled, and serves nobody
// with one that it cannot read.
void SettingsScreen::showServerState()
{
    const bool isEnabled = Settings::enableServer.value();
    const bool hasNone = m_loadedPassword && m_loadedPassword->isEmpty();
    m_ui->checkBoxEnableServer->setChecked(isEnabled && !hasNone);
    QString state;
    if (isEnabled && hasNone)
        state = tr("The file server is off, as it has no password.");
    else if (isEnabled && !m_loadedPassword)
        state = tr("The password could not be read: nobody can log in.");
    m_ui->labelServerState->setText(state);
    m_ui->labelServerState->setVisible(!state.isEmpty());
}

void SettingsScreen::apply()
{
    const bool enable = m_ui->checkBoxEnableServer->isChecked();
    const QString password = m_ui->lineEditServerPassword->text();
    if (enable && ServerPassword::editIsEmpty(m_loadedPassword, password)) {
        showInformation("Pellimor File Server",
                        "Enter a password to enable the file server. Without one, anyone on the "
                        "network could reach all of your files.");
        return;
    }

    Update::getUpdater()->setAutoRun(m_ui->checkBoxAutoUpdate->isChecked());
    Settings::autoReconnect.setValue(m_ui->checkBoxReconnect->isChecked());
    Settings::reconnectAttempts.setValue(m_ui->spinBoxReconnectAttemps->value());
    Settings::reconnectDelay.setValue(m_ui->spinBoxReconnectDelay->value());
    Settings::closeToTray.setValue(m_ui->checkBoxKeepRunning->isChecked());

    // The file server is never switched on without its password, but can always be switched off.
    const bool saved = ServerPassword::saveEdit(m_loadedPassword, password);
    const bool done = saved || !enable;
    if (done) {
        Settings::enableServer.setValue(enable);
        // Also when the server is off now: a new instance passes the change on to one that runs.
        Programs::start(Programs::server);
    }
    if (!saved)
        showInformation("Error", "The password could not be saved.");
    if (done)
        emit finished();
}
