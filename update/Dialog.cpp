#include "update/Dialog.h"
#include "ui_Dialog.h"

#include <QMessageBox>

Dialog::Dialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::Dialog>())
{
    m_ui->setupUi(this);
    setModal(true);
    adjustSize();
}

Dialog::~Dialog() = default;

void Dialog::setProduct(const QString &product)
{
    m_ui->labelProduct->setText(product);
}

void Dialog::setDisableUpdateVisible(bool visible)
{
    m_ui->checkBoxDisableUpdate->setVisible(visible);
}

bool Dialog::disableUpdate() const
{
    // Not isVisible(), which is false for everything in a closed window.
    return !m_ui->checkBoxDisableUpdate->isHidden() && m_ui->checkBoxDisableUpdate->isChecked();
}

void Dialog::on_buttonYes_clicked()
{
    done(QMessageBox::Yes);
}

void Dialog::on_buttonNo_clicked()
{
    done(QMessageBox::No);
}
