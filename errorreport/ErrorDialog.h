#pragma once

#include <QDialog>
#include <QTcpSocket>

#include <memory>

namespace Ui {
class ErrorDialog;
}

/// Tells the user of a crash and offers to send its dump to the maker. However that ends, the
/// window just closes, and the dump file is deleted with it.
class ErrorDialog : public QDialog
{
    Q_OBJECT

public:
    /// `reportHost` may name a port other than 80, as in "host:8080". Without one nothing is sent.
    ErrorDialog(const QString &product, const QString &version, const QString &dumpPath,
                const QString &reportHost, QWidget *parent = nullptr);
    ~ErrorDialog() override;

    void sendReport();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_pushButtonSend_clicked();
    void on_pushButtonCancel_clicked();

private:
    void insertProductName();
    void closeOnReplyHeader();

    const std::unique_ptr<Ui::ErrorDialog> m_ui;
    const QString m_product;
    const QString m_version;
    const QString m_dumpPath;
    const QString m_reportHost;
    // Qt's HTTP client would add header fields of its own to the three that the service gets.
    QTcpSocket m_socket;
};
