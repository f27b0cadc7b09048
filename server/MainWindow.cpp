#include "server/MainWindow.h"
#include "ui_MainWindow.h"

#include "lanvoy/HostFinder.h"
#include "lanvoy/Server.h"
#include "platform/Cipher.h"
#include "platform/ServerPassword.h"
#include "platform/Settings.h"
#include "platform/SingleInstance.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QPromise>

#include <thread>

namespace {

constexpr std::chrono::milliseconds waitingNoteDelay(300);

} // namespace

MainWindow::MainWindow(Launch launch, QWidget *parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::MainWindow>())
    , m_launch(launch)
{
    m_ui->setupUi(this);
    m_ui->labelHostName->setText(HostFinder::localHostName());
    m_ui->labelKeyring->hide();
    showWarning({});
    // A keyring that answers at once is no news.
    m_waitingNote.setSingleShot(true);
    m_waitingNote.setInterval(waitingNoteDelay);
    connect(&m_waitingNote, &QTimer::timeout, this, [this] { showWaiting(true); });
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

// A keyring that does not answer holds the question for up to its time limit. The thread is left
// to end by itself, like the keyring's own, rather than hold up the program's end.
template<typename Answer>
void MainWindow::askKeyring(std::function<Answer()> question,
                            std::function<void(const Answer &)> then)
{
    if (m_openQuestions++ == 0)
        m_waitingNote.start();

    QPromise<Answer> promise;
    auto *watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, then] {
        watcher->deleteLater();
        if (--m_openQuestions == 0)
            showWaiting(false);
        then(watcher->result());
    });
    watcher->setFuture(promise.future());
    std::thread([promise = std::move(promise), question]() mutable {
        promise.start();
        promise.addResult(question());
        promise.finish();
    }).detach();
}

void MainWindow::messageReceived(const QString &)
{
    if (!shouldServe())
        return exit();
    const int reload = ++m_reloads;
    askKeyring<std::optional<QString>>(ServerPassword::read, [this, reload](const auto &password) {
        if (reload == m_reloads)
            usePassword(password);
    });
}

void MainWindow::usePassword(const std::optional<QString> &password)
{
    if (!m_server)
        return;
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

// The form waits for the password, as OK compares the field with it.
void MainWindow::showSetup()
{
    m_ui->checkBoxEnable->setChecked(Settings::enableServer.value());
    m_ui->lineEditPassword->clear();
    enableForm(false);
    show();
    const int setup = ++m_setups;
    askKeyring<std::optional<QString>>(ServerPassword::read, [this, setup](const auto &password) {
        if (setup == m_setups)
            showPassword(password);
    });
}

void MainWindow::showPassword(const std::optional<QString> &password)
{
    m_loadedPassword = password;
    m_ui->lineEditPassword->setText(password.value_or(QString()));
    enableForm(true);
}

void MainWindow::enableForm(bool enable)
{
    const auto form = {static_cast<QWidget *>(m_ui->checkBoxEnable),
                       static_cast<QWidget *>(m_ui->lineEditPassword),
                       static_cast<QWidget *>(m_ui->pushButtonOK)};
    for (QWidget *widget : form)
        widget->setEnabled(enable);
}

void MainWindow::showWaiting(bool waiting)
{
    m_waitingNote.stop();
    m_ui->labelKeyring->setVisible(waiting);
    fitHeight();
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
    enableForm(false);
    const std::optional<QString> loaded = m_loadedPassword;
    askKeyring<bool>([loaded, password] { return ServerPassword::saveEdit(loaded, password); },
                     [this, enable](bool saved) { endSetup(enable, saved); });
}

void MainWindow::endSetup(bool enable, bool saved)
{
    enableForm(true);
    if (!saved) {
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
    fitHeight();
}

void MainWindow::fitHeight()
{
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
