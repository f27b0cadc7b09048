#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class FilterDialog;
}

/// Asks for one thing that a task is to leave alone: an extension, a name or a path.
class FilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FilterDialog(QWidget *parent = nullptr);
    ~FilterDialog() override;

    /// The entry in the form that a task stores: "*.extension", "*/name" or "/path".
    QString filter() const;

private:
    void acceptUnlessEmpty();

    std::unique_ptr<Ui::FilterDialog> m_ui;
};
