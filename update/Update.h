#pragma once

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QProgressDialog>
#include <QVersionNumber>

#include <memory>

class Dialog;

/// Asks the maker's service for a newer version of the host program and offers it to the user. On a
/// Yes it downloads the package, checks its signature and that it is newer than the host, starts it
/// and ends the host's event loop.
class Q_DECL_EXPORT Update : public QObject
{
    Q_OBJECT

public:
    /// Where updates come from.
    struct Publisher
    {
        QString host;         ///< May name a port, as in "host:8080". Empty: every check fails.
        QByteArray publicKey; ///< See PackageSignature. Empty: every package is refused.

        /// The one that this library was built for.
        static Publisher builtIn();
    };

    /// The one updater of the process, which lasts as long as the application object.
    static Update *getUpdater();

    /// An updater for the running application.
    explicit Update(const Publisher &publisher = Publisher::builtIn());
    Update(const QString &product, const QString &version, const QString &os, const QString &system,
           const QString &arch, const Publisher &publisher = Publisher::builtIn());
    ~Update() override;

    bool autoRun() const;
    void setAutoRun(bool on);

    /// Checks if automatic checks are on and one is due, and shows nothing unless there is an
    /// update.
    void autoCheck();
    /// Checks now, and shows every outcome.
    void manualCheck();
    /// Sends the request, in place of any that is still unanswered.
    void check();

    /// Where the latest download goes. Empty when there is no private temporary folder.
    QString savePath() const;
    /// Writes the rest of `device` to savePath(), as a file that is not executable.
    [[nodiscard]] bool saveToDisk(QIODevice *device) const;

signals:
    void checkFinished(bool updateAvaliable);

private:
    /// A reply is dropped unheard when it is replaced, and may be so from within its own signal.
    struct ReplyDeleter
    {
        void operator()(QNetworkReply *reply) const;
    };
    using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

    void readAnswer();
    void reportNoUpdate();
    void reportFailedCheck(const QString &reason);
    void offer(const QString &address);
    void promptFinished(int answer);

    void startDownload();
    void downloadProgress(qint64 done, qint64 total);
    void downloadFinished();
    void cancelDownload();
    /// Returns what went wrong, or nothing when the package runs.
    QString install(QNetworkReply &download) const;

    void showMessage(const QString &text, const QString &details,
                     QMessageBox::StandardButton button);

    const QString m_product;
    const QVersionNumber m_version;
    const QByteArray m_query;
    const Publisher m_publisher;

    QMessageBox m_messageBox;
    QProgressDialog m_progress;
    const std::unique_ptr<Dialog> m_prompt;

    QNetworkAccessManager m_network;
    Reply m_check;
    Reply m_download;
    bool m_manual = false;
    QString m_offeredAddress;
    QString m_downloadAddress;
};
