#pragma once

#include <QAbstractButton>
#include <QButtonGroup>

#include <initializer_list>

class QAbstractItemView;

/// Shows the plain text in a modal box with an OK button.
void showInformation(const QString &title, const QString &text);

/// Folds the frame open to `openHeight`, or shut, in a short animation.
void foldFrame(QWidget *frame, bool open, int openHeight);

/// The texts of the selected rows.
QStringList selectedTexts(const QAbstractItemView *view);

/// A button, and the value that it stands for.
struct Choice
{
    QAbstractButton *button;
    int value;
};

/// Adds the buttons to the group, with their values as ids.
void addChoices(QButtonGroup &group, std::initializer_list<Choice> choices);
/// Checks the button that stands for the value; nothing changes when there is none.
void checkChoice(QButtonGroup &group, int value);
