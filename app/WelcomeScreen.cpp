#include "app/WelcomeScreen.h"

#include "ui_WelcomeScreen.h"

WelcomeScreen::WelcomeScreen(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::WelcomeScreen>())
{
    m_ui->setupUi(this);
}

WelcomeScreen::~WelcomeScreen() = default;

void WelcomeScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_ui->retranslateUi(this);
}
