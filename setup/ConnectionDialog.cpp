#include "setup/ConnectionDialog.h"
#include "ui_ConnectionDialog.h"

#include "setup/FormHelpers.h"

#include <QEvent>

ConnectionDialog::ConnectionDialog(bool isSource, const ConnectionInfo *other, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ConnectionDialog>())
    , m_other(other)
    , m_isSource(isSource)
{
    m_ui->setupUi(this);
    setWindowTitle(isSource ? "Source Connection" : "Target Connection");
    m_ui->connectionWidget->setTitle(windowTitle());
    connect(m_ui->commandLinkButtonApply, &QPushButton::clicked, this, &ConnectionDialog::apply);
    connect(m_ui->commandLinkButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

ConnectionDialog::~ConnectionDialog() = default;

ConnectionInfo ConnectionDialog::connectionInfo() const
{
    return m_ui->connectionWidget->connectionInfo();
}

void ConnectionDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}

void ConnectionDialog::apply()
{
    if (!m_ui->connectionWidget->requireSelection())
        return;
    if (!m_other || !connectionInfo().isSameOrParent(*m_other))
        return accept();
    showInformation("Invalid Folder Selection",
                    QString("The folder you selected conflicts with the %1 folder.  You must "
                            "change either the Source or Target location so they are not the same "
                            "or contain each other.")
                        .arg(m_isSource ? "Target" : "Source"));
}
