#include "setup/PageStack.h"

#include <QKeyEvent>
#include <QTabBar>

PageStack::PageStack(QWidget *parent)
    : QTabWidget(parent)
{
    // Tabs without height still leave their base line and scroll buttons behind.
    tabBar()->hide();
}

// A QTabWidget turns its pages on Ctrl+Tab.
void PageStack::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}
