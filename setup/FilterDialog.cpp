#include "setup/FilterDialog.h"
#include "ui_FilterDialog.h"

#include "setup/FormHelpers.h"

namespace {

/// The text behind the prefix, whose characters the user may have typed already.
QString withPrefix(QStringView prefix, QStringView text)
{
    for (const QChar character : prefix) {
        if (text.startsWith(character))
            text = text.sliced(1);
    }
    return prefix.toString().append(text);
}

} // namespace

FilterDialog::FilterDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::FilterDialog>())
{
    m_ui->setupUi(this);
    // OK is the default button, so Return in the field gets here too.
    connect(m_ui->pushButtonOK, &QPushButton::clicked, this, &FilterDialog::acceptUnlessEmpty);
    connect(m_ui->pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

FilterDialog::~FilterDialog() = default;

QString FilterDialog::filter() const
{
    const QString text = m_ui->lineEditFilter->text().replace('\\', '/');
    if (m_ui->radioButtonExtension->isChecked())
        return withPrefix(u"*.", text);
    if (m_ui->radioButtonName->isChecked())
        return withPrefix(u"*/", text);
    return withPrefix(u"/", text.endsWith('/') ? text.chopped(1) : text);
}

void FilterDialog::acceptUnlessEmpty()
{
    if (!m_ui->lineEditFilter->text().isEmpty())
        return accept();
    showInformation("Enter filter", "Please enter a filter to add.");
    m_ui->lineEditFilter->setFocus();
}
