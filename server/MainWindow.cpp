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

MainWindow::MainWindow(Launch launch, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::MainWindow>())
    , m_launch(launch)
{
    m_ui->setupUi(this);
    m_ui->labelHostName->setText(HostFinder::localHostName());
    showWarning({});
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

MainWindow::~MainWindow()
{
    stopServer();
}

bool MainWindow::init(SingleInstance *instance)
{
    if (!shouldServe())
        return false;
    const std::optional<QString> password = ServerPassword::read();
    // The empty password is none: the server stays off, as when it is not enabled.
    if (password && password->isEmpty())
        return false;
    if (!password) {
        showWarning(tr("The password could not be read, so nobody can log in until it is entered "
                       "again."));
    }
    // One that nobody knows stands in for a password that cannot be read.
    if (!startServer(password.value_or(Cipher::makeKey().toHex())))
        return false;
    showTrayIcon();
    connect(instance, &SingleInstance::messageReceived, this, &MainWindow::messageReceived);
    return true;
}

void MainWindow::messageReceived(const QString &)
{
    if (!shouldServe())
        return exit();
    const std::optional<QString> password = ServerPassword::read();
    if (!password) {
        // A warning that is up already says which password is in use.
        if (m_ui->labelWarning->isHidden()) {
            showWarning(tr("The new password could not be read, so the server still asks for the "
                           "one before."));
        }
        return;
    }
    if (password->isEmpty())
        return exit();
    showWarning({});
    // Waits, so that whoever connects from now on is asked for the new password.
    Server *server = m_server.get();
    QMetaObject::invokeMethod(
        server, [server, password] { server->setPassword(*password); },
        Qt::BlockingQueuedConnection);
}

void MainWindow::exit()
{
    stopServer();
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
    const QString password = m_ui->lineEditPassword->text();
    if (enable && ServerPassword::editIsEmpty(m_loadedPassword, password)) {
        QMessageBox::information(this, windowTitle(),
                                 tr("Enter a password to enable the file server. Without one, "
                                    "anyone on the network could reach all of your files."));
        return;
    }
    if (!ServerPassword::saveEdit(m_loadedPassword, password)) {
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

bool MainWindow::shouldServe() const
{
    return Settings::enableServer.value() || m_launch == Launch::ForUser;
}

bool MainWindow::startServer(const QString &password)
{
    m_server = std::make_unique<Server>(password);
    m_server->moveToThread(&m_serverThread);
    m_serverThread.start();
    Server *server = m_server.get();
    bool listening = false;
    QMetaObject::invokeMethod(
        server, [server] { return server->listen(); }, Qt::BlockingQueuedConnection, &listening);
    return listening;
}

void MainWindow::stopServer()
{
    if (!m_server)
        return;
    // Its sockets belong to its thread, and so are closed there.
    Server *server = m_server.get();
    QMetaObject::invokeMethod(
        server, [server] { server->close(); }, Qt::BlockingQueuedConnection);
    m_serverThread.quit();
    m_serverThread.wait();
    // Ends the connections that are still open, and waits for their threads.
    m_server.reset();
}

void MainWindow::showWarning(const QString &text)
{
    m_ui->labelWarning->setText(text);
    m_ui->labelWarning->setVisible(!text.isEmpty());
    // The window's layout would not give a wrapped text the lines that it needs.
    const QWidget *contents = m_ui->centralWidget;
    const int height = contents->heightForWidth(minimumWidth());
    setFixedHeight(height > 0 ? height : contents->sizeHint().height());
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
