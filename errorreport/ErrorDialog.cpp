#include "errorreport/ErrorDialog.h"
#include "ui_ErrorDialog.h"

#include "errorreport/Report.h"

#include <QFile>
#include <QUrl>

namespace {

constexpr int httpPort = 80;
constexpr char looseIcon[] = "icon.ico"; ///< In the working directory; replaces the program's own.

} // namespace

ErrorDialog::ErrorDialog(const QString &product, const QString &version, const QString &dumpPath,
                         const QString &reportHost, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ErrorDialog>())
    , m_product(product)
    , m_version(version)
    , m_dumpPath(dumpPath)
    , m_reportHost(reportHost)
{
    m_ui->setupUi(this);
    insertProductName();
    if (QFile::exists(looseIcon))
        setWindowIcon(QIcon(looseIcon));
    connect(&m_socket, &QTcpSocket::readyRead, this, &ErrorDialog::closeOnReplyHeader);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &ErrorDialog::close);
}

ErrorDialog::~ErrorDialog()
{
    QFile::remove(m_dumpPath);
}

void ErrorDialog::sendReport()
{
    QFile dump(m_dumpPath);
    if (m_reportHost.isEmpty() || !dump.open(QFile::ReadOnly)) {
        close();
        return;
    }
    const QByteArray request = reportRequest(m_reportHost, m_product, m_version, dump.readAll());
    connect(&m_socket, &QTcpSocket::connected, this, [this, request] { m_socket.write(request); });
    const QUrl service("http://" + m_reportHost);
    m_socket.connectToHost(service.host(), service.port(httpPort));
}

void ErrorDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        m_ui->retranslateUi(this);
        insertProductName();
    }
}

void ErrorDialog::on_pushButtonSend_clicked()
{
    m_ui->tabWidget->setCurrentWidget(m_ui->tab_2);
    // Hidden or not, a tab widget turns its pages on Ctrl+Tab, back to the Send button.
    m_ui->tab->setEnabled(false);
    sendReport();
}

void ErrorDialog::on_pushButtonCancel_clicked()
{
    close();
}

void ErrorDialog::insertProductName()
{
    for (QLabel *label : {m_ui->labelHeader, m_ui->labelMessage})
        label->setText(label->text().replace("$PRODUCT", m_product));
}

void ErrorDialog::closeOnReplyHeader()
{
    while (m_socket.canReadLine()) {
        if (m_socket.readLine().trimmed().isEmpty())
            close();
    }
}
