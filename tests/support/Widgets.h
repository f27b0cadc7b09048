#pragma once

#include <QMessageBox>
#include <QTest>

#include <functional>

// What a user does to a screen. Widgets are found by their object names. One that is missing, or
// that a user could not reach because it is hidden or disabled, ends the test.

template<typename Widget = QWidget>
Widget &child(const QWidget &screen, const QString &name)
{
    auto *widget = screen.findChild<Widget *>(name);
    if (!widget)
        qFatal("There is no widget \"%s\" of that type.", qPrintable(name));
    return *widget;
}

void click(const QWidget &screen, const QString &name);
/// Types over the text of a line edit or a spin box.
void type(const QWidget &screen, const QString &name, const QString &text);
/// Picks an entry of a combo box.
void pick(const QWidget &screen, const QString &name, const QString &entry);
/// Clicks a row of a list, with Ctrl held when it is to be added to the selection.
void clickRow(const QWidget &screen, const QString &name, int row,
              Qt::KeyboardModifiers modifiers = {});

bool isChecked(const QWidget &screen, const QString &name);
/// What a label, a button, a field or a combo box shows.
QString textOf(const QWidget &screen, const QString &name);
QStringList rowsOf(const QWidget &screen, const QString &name);

/// Saves a picture of the screen, when PELLIMOR_SCREENSHOTS names a folder for it.
void screenshot(const QWidget &screen, const QString &name);

/// While it lives, stands in for the user in front of every modal dialog.
class DialogUser : public QObject
{
public:
    DialogUser();

    /// Says what to do with the next dialog that is not a message box. It is cancelled unless
    /// `action` closes it.
    void onNextDialog(std::function<void(QDialog &)> action);
    /// The button to press in message boxes that have it; in the others it is OK.
    void answerWith(QMessageBox::StandardButton button) { m_answer = button; }
    /// The message boxes since the last call, one to a line as "title: text".
    QString takeMessages() { return std::exchange(m_messages, {}).join('\n'); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void handle(QDialog &dialog);

    std::function<void(QDialog &)> m_action;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    QStringList m_messages;
};
