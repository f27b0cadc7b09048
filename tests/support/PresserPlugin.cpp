// A Qt plug-in that works the windows of a program running as a process of its own. See Presser.h.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QTimer>

#include <cstdio>

namespace {

void press(const QString &text)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && button->isVisible() && button->text() == text)
            return button->click();
        for (QAction *action : widget->actions()) {
            if (action->text() == text)
                return action->trigger();
        }
    }
    qFatal("There is no \"%s\" to press.", qPrintable(text));
}

void printWindowTitles()
{
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            std::puts(qPrintable(window->windowTitle()));
    }
    std::fflush(stdout);
}

} // namespace

class PresserPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "PresserPlugin.json")

public:
    QObject *create(const QString &, const QString &texts) override
    {
        auto *context = new QObject;
        QTimer::singleShot(0, context, [texts] {
            for (const QString &text : texts.split(':'))
                press(text);
            printWindowTitles();
        });
        return context;
    }
};

#include "PresserPlugin.moc"
