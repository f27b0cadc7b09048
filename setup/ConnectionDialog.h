#pragma once

#include "connection/ConnectionInfo.h"

#include <QDialog>

#include <memory>

namespace Ui {
class ConnectionDialog;
}

/// Asks for one location: a task's Source or Target, or the destination of a restore.
class ConnectionDialog : public QDialog
{
    Q_OBJECT

public:
    /// The choice must not overlap `other`, which is borrowed and may be null.
    ConnectionDialog(bool isSource, const ConnectionInfo *other, QWidget *parent = nullptr);
    ~ConnectionDialog() override;

    /// The chosen location, once the dialog has been accepted.
    ConnectionInfo connectionInfo() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void apply();

    std::unique_ptr<Ui::ConnectionDialog> m_ui;
    const ConnectionInfo *m_other;
    bool m_isSource;
};
