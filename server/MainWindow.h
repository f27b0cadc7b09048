#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <functional>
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
    /// How the program was started. `ForUser` serves also while the server is not enabled.
    enum class Launch { Normal, ForUser };

    explicit MainWindow(Launch launch = Launch::Normal, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Starts serving and shows the tray icon. False when the server is off, has no password or
    /// its port is taken.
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
    /// Asks in a thread of its own, as the keyring may take long to answer, and meanwhile says that
    /// the window waits for it. `then` gets the answer in this thread, unless the window is gone.
    template<typename Answer>
    void askKeyring(std::function<Answer()> question, std::function<void(const Answer &)> then);
    void usePassword(const std::optional<QString> &password);
    void showPassword(const std::optional<QString> &password);
    void endSetup(bool enable, bool saved);
    void enableForm(bool enable);
    void showWaiting(bool waiting);

    bool shouldServe() const;
    [[nodiscard]] bool startServer(const QString &password);
    void stopServer();
    void showWarning(const QString &text);
    void fitHeight();
    void showTrayIcon();

    const std::unique_ptr<Ui::MainWindow> m_ui;
    const Launch m_launch;
    /// The server accepts connections in a thread of its own, so that no wait of this one, such
    /// as for the keyring, keeps peers out.
    QThread m_serverThread;
    std::unique_ptr<Server> m_server;
    std::optional<QString> m_loadedPassword;
    // Only the latest of several questions of a kind counts, as the keyring may answer late.
    int m_reloads = 0;
    int m_setups = 0;
    int m_openQuestions = 0;
    QTimer m_waitingNote;
};
