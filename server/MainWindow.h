#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class Server;
class SingleInstance;

namespace Ui {
class MainWindow;
}

/// The file-server program: its settings window, which also owns the server and the tray icon.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Starts serving and shows the tray icon. False when the server is off or its port is taken.
    [[nodiscard]] bool init(SingleInstance *instance);

public slots:
    /// Any message means that the settings have changed.
    void messageReceived(const QString &message);
    void exit();
    void showSetup();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButtonCancel_clicked();
    void on_pushButtonOK_clicked();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void showTrayIcon();

    const std::unique_ptr<Ui::MainWindow> m_ui;
    Server *m_server = nullptr;
    std::optional<QString> m_loadedPassword;
};
