#pragma once

#include <QTabWidget>

/// A tab widget that shows no tabs, and whose page only the program changes.
class PageStack : public QTabWidget
{
    Q_OBJECT

public:
    explicit PageStack(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
