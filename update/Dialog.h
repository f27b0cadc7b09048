#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class Dialog;
}

/// Asks whether to install a newer version. Only the result QMessageBox::Yes means yes.
class Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog() override;

    void setProduct(const QString &product);
    void setDisableUpdateVisible(bool visible);
    /// Whether the last prompt offered to disable automatic checks, and that box is ticked.
    bool disableUpdate() const;

private slots:
    void on_buttonYes_clicked();
    void on_buttonNo_clicked();

private:
    const std::unique_ptr<Ui::Dialog> m_ui;
};
