#include "setup/FormHelpers.h"

#include <QAbstractItemView>
#include <QMessageBox>
#include <QPropertyAnimation>

namespace {

constexpr int foldMilliseconds = 300;

} // namespace

void showInformation(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void foldFrame(QWidget *frame, bool open, int openHeight)
{
    auto *animation = new QPropertyAnimation(frame, "maximumHeight", frame);
    animation->setDuration(foldMilliseconds);
    animation->setStartValue(open ? 0 : openHeight);
    animation->setEndValue(open ? openHeight : 0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QStringList selectedTexts(const QAbstractItemView *view)
{
    QStringList texts;
    for (const QModelIndex &row : view->selectionModel()->selectedRows())
        texts.append(row.data().toString());
    return texts;
}

void addChoices(QButtonGroup &group, std::initializer_list<Choice> choices)
{
    for (const auto &[button, value] : choices)
        group.addButton(button, value);
}

void checkChoice(QButtonGroup &group, int value)
{
    if (QAbstractButton *button = group.button(value))
        button->setChecked(true);
}
