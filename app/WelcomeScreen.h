#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class WelcomeScreen;
}

/// The page that shows while there is no task: how to make one, in four steps.
class WelcomeScreen : public QWidget
{
    Q_OBJECT

public:
    explicit WelcomeScreen(QWidget *parent = nullptr);
    ~WelcomeScreen() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::WelcomeScreen> m_ui;
};
