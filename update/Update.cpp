#include "update/Update.h"

#include "platform/Folders.h"
#include "platform/PackageSignature.h"
#include "platform/PrivateFile.h"
#include "platform/Settings.h"
#include "update/Dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QVersionNumber>

namespace {

enum UpdateReply { UpdateAvailableReply = 200, NoUpdateReply = 204 };

constexpr int daysBetweenChecks = 5;

// A signed package ends in the version that it installs, padded with zero bytes, and then in the
// signature. The signature covers the version, so an old package cannot be offered again as new.
constexpr qint64 versionSize = 32;
constexpr qint64 signatureSize = 64;

QNetworkRequest checkRequest(const QString &host)
{
    QNetworkRequest request(QUrl("http://" + host + "/backend/update.php"));
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("User-Agent", "User Agent");
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https");
}

/// The version that a signed package names; null when it names none.
QVersionNumber packageVersion(const QString &path)
{
    QFile file(path);
    const qint64 start = file.size() - signatureSize - versionSize;
    if (start < 0 || !file.open(QFile::ReadOnly) || !file.seek(start))
        return {};
    const QByteArray field = file.read(versionSize);
    const QString text = QString::fromLatin1(field.left(field.indexOf('\0')));
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(text, &end);
    return field.size() == versionSize && end == text.size() ? version.normalized()
                                                             : QVersionNumber();
}

} // namespace

Update::Publisher Update::Publisher::builtIn()
{
    return {PELLIMOR_UPDATE_HOST, PELLIMOR_PUBLISHER_KEY};
}

void Update::ReplyDeleter::operator()(QNetworkReply *reply) const
{
    disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
    disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
}

Update *Update::getUpdater()
{
    static std::unique_ptr<Update> updater;
    if (!updater) {
        updater = std::make_unique<Update>();
        // Its windows and its network thread must not outlast the application object.
        qAddPostRoutine([] { updater.reset(); });
    }
    return updater.get();
}

// The service knows only these names for a system, whichever one this is.
Update::Update(const Publisher &publisher)
    : Update(QCoreApplication::applicationName(), QCoreApplication::applicationVersion(), "Windows",
             "Windows Other", "32", publisher)
{}

Update::Update(const QString &product, const QString &version, const QString &os,
               const QString &system, const QString &arch, const Publisher &publisher)
    : m_product(product)
    , m_version(QVersionNumber::fromString(version).normalized())
    , m_query(QString("product=%1&version=%2&os=%3&arch=%4&system=%5")
                  .arg(product, version, os, arch, system)
                  .toUtf8())
    , m_publisher(publisher)
    , m_prompt(std::make_unique<Dialog>())
{
    for (QDialog *window :
         std::initializer_list<QDialog *>{&m_messageBox, &m_progress, m_prompt.get()}) {
        window->setWindowIcon(QIcon(":/resources/update-icon.ico"));
        // For a host in the tray these are the only windows, and closing the last would end it.
        window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    m_messageBox.setTextFormat(Qt::PlainText);
    m_progress.setLabelText("Downloading updates");
    m_progress.setAutoReset(false);
    m_progress.reset(); // A new progress dialog shows itself after a few seconds.

    connect(m_prompt.get(), &QDialog::finished, this, &Update::promptFinished);
    connect(&m_progress, &QProgressDialog::canceled, this, &Update::cancelDownload);
}

Update::~Update() = default;

bool Update::autoRun() const
{
    return Settings::updateAutoRun.value();
}

void Update::setAutoRun(bool on)
{
    Settings::updateAutoRun.setValue(on);
}

void Update::autoCheck()
{
    m_manual = false;
    const QDateTime lastRun = Settings::updateLastRun.value();
    const bool due =
        !lastRun.isValid() || lastRun < QDateTime::currentDateTime().addDays(-daysBetweenChecks);
    if (autoRun() && due)
        check();
}

void Update::manualCheck()
{
    m_manual = true;
    // Its Cancel only closes the box: the answer is still shown when it comes.
    showMessage("Checking for updates.", {}, QMessageBox::Cancel);
    check();
}

void Update::check()
{
    Settings::updateLastRun.setValue(QDateTime::currentDateTime());
    if (m_publisher.host.isEmpty())
        return reportFailedCheck("No update service is configured.");
    m_check.reset(m_network.post(checkRequest(m_publisher.host), m_query));
    connect(m_check.get(), &QNetworkReply::finished, this, &Update::readAnswer);
}

QString Update::savePath() const
{
    const auto folder = Folders::temporary();
    return folder ? *folder + '/' + m_downloadAddress.section('/', -1) : QString();
}

bool Update::saveToDisk(QIODevice *device) const
{
    return savePrivateFile(savePath(), device->readAll());
}

void Update::readAnswer()
{
    const Reply reply = std::move(m_check);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError)
        return reportFailedCheck(reply->errorString());
    if (status == NoUpdateReply)
        return reportNoUpdate();
    if (status != UpdateAvailableReply)
        return reportFailedCheck(QString("The service answered with status %1.").arg(status));

    // The address ends at the body's first zero byte.
    const QString address = QString::fromLatin1(reply->readAll().constData()).trimmed();
    if (!isWebAddress(QUrl(address)))
        return reportFailedCheck("The service gave no valid download address.");
    offer(address);
}

void Update::reportNoUpdate()
{
    if (m_manual)
        showMessage("No Updates", "You have the most recent version of " + m_product,
                    QMessageBox::Ok);
    emit checkFinished(false);
}

void Update::reportFailedCheck(const QString &reason)
{
    if (m_manual)
        showMessage("Update Check Failed", "There was an error checking for updates: " + reason,
                    QMessageBox::Ok);
    emit checkFinished(false);
}

void Update::offer(const QString &address)
{
    m_offeredAddress = address;
    m_messageBox.hide();
    m_prompt->setProduct(m_product);
    m_prompt->setDisableUpdateVisible(!m_manual);
    m_prompt->show();
    emit checkFinished(true);
}

void Update::promptFinished(int answer)
{
    if (m_prompt->disableUpdate())
        setAutoRun(false);
    if (answer == QMessageBox::Yes)
        startDownload();
}

void Update::startDownload()
{
    m_downloadAddress = m_offeredAddress;
    m_download.reset(m_network.get(QNetworkRequest(QUrl(m_downloadAddress))));
    connect(m_download.get(), &QNetworkReply::downloadProgress, this, &Update::downloadProgress);
    connect(m_download.get(), &QNetworkReply::finished, this, &Update::downloadFinished);
    m_progress.reset();
    m_progress.show();
}

void Update::downloadProgress(qint64 done, qint64 total)
{
    m_progress.setMaximum(std::max(int(total), 0));
    m_progress.setValue(int(done));
}

void Update::downloadFinished()
{
    const Reply reply = std::move(m_download);
    m_progress.reset();
    const QString error = install(*reply);
    // Not quit(), which a window can refuse, as one does that closes to the tray.
    if (error.isEmpty())
        return QCoreApplication::exit();
    showMessage("Error Downloading Update", "There was an error downloading the update: " + error,
                QMessageBox::Ok);
}

void Update::cancelDownload()
{
    m_download.reset();
}

QString Update::install(QNetworkReply &download) const
{
    if (download.error() != QNetworkReply::NoError)
        return download.errorString();
    if (!saveToDisk(&download))
        return "Unable to save update package.";

    const QString path = savePath();
    if (!PackageSignature::verify(path, m_publisher.publicKey)) {
        QFile::remove(path);
        return "The package's signature is not valid.";
    }
    if (packageVersion(path) <= m_version) {
        QFile::remove(path);
        return "The package does not hold a newer version.";
    }
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !QProcess::startDetached(path, {}))
        return "Unable to start update package.";
    return {};
}

void Update::showMessage(const QString &text, const QString &details,
                         QMessageBox::StandardButton button)
{
    m_messageBox.hide(); // A window's modality cannot change while it is shown.
    m_messageBox.setModal(button == QMessageBox::Ok);
    m_messageBox.setText(text);
    m_messageBox.setInformativeText(details);
    m_messageBox.setStandardButtons(button);
    m_messageBox.setDefaultButton(button);
    m_messageBox.show();
}
