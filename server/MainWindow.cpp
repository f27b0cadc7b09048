#include "server/MainWindow.h"
#include "ui_MainWindow.h"

#include "lanvoy/HostFinder.h"
#include "lanvoy/Server.h"
#include "platform/Cipher.h"
#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>

namespace {

bool shouldServe()
{
    return Settings::enableServer.value() || QCoreApplication::arguments().value(1) == "user";
}

/// A password that cannot be read is stood in for by one that nobody knows.
QString loginPassword()
{
    return ServerPassword::read().value_or(Cipher::makeKey().toHex());
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::MainWindow>())
{
    m_ui->setupUi(this);
    m_ui->labelHostName->setText(HostFinder::localHostName());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

MainWindow::~MainWindow() = default;

bool MainWindow::init(SingleInstance *instance)
{
    if (!shouldServe())
        return false;
    m_server = new Server(loginPassword(), this);
    if (!m_server->listen())
        return false;
    showTrayIcon();
    connect(instance, &SingleInstance::messageReceived, this, &MainWindow::messageReceived);
    return true;
}

void MainWindow::messageReceived(const QString &)
{
    if (shouldServe())
        m_server->setPassword(loginPassword());
    else
        exit();
}

void MainWindow::exit()
{
    m_server->close();
    close();
    QCoreApplication::exit();
}

void MainWindow::showSetup()
{
    m_loadedPassword = ServerPassword::read();
    m_ui->lineEditPassword->setText(m_loadedPassword.value_or(QString()));
    m_ui->checkBoxEnable->setChecked(Settings::enableServer.value());
    show();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!isVisible())
        return QMainWindow::closeEvent(event);
    hide();
    event->ignore();
}

void MainWindow::on_pushButtonCancel_clicked()
{
    hide();
}

void MainWindow::on_pushButtonOK_clicked()
{
    const bool enable = m_ui->checkBoxEnable->isChecked();
    if (!ServerPassword::saveEdit(m_loadedPassword, m_ui->lineEditPassword->text())) {
        QMessageBox::warning(this, windowTitle(), tr("The password could not be saved."));
        // Switching the server off must work all the same.
        if (enable)
            return;
    }
    Settings::enableServer.setValue(enable);
    hide();
    messageReceived({});
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        showSetup();
}

void MainWindow::showTrayIcon()
{
    auto *menu = new QMenu(this);
    menu->addAction(tr("&Quit"), this, &MainWindow::exit);
    menu->addAction(tr("&Settings"), this, &MainWindow::showSetup);

    auto *trayIcon = new QSystemTrayIcon(windowIcon(), this);
    trayIcon->setContextMenu(menu);
    trayIcon->setToolTip("Pellimor File Server");
    trayIcon->show();
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
}
