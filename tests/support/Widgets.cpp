#include "tests/support/Widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

namespace {

template<typename Widget = QWidget>
Widget &reachable(const QWidget &screen, const QString &name)
{
    auto &widget = child<Widget>(screen, name);
    if (!widget.isVisible() || !widget.isEnabled())
        qFatal("The widget \"%s\" is hidden or disabled.", qPrintable(name));
    return widget;
}

} // namespace

void click(const QWidget &screen, const QString &name)
{
    QWidget &widget = reachable(screen, name);
    // A check box or a radio button may be wider than the part of it that takes clicks.
    QTest::mouseClick(&widget, Qt::LeftButton, {}, {8, widget.height() / 2});
}

void type(const QWidget &screen, const QString &name, const QString &text)
{
    QWidget &field = reachable(screen, name);
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(&field, Qt::Key_Delete);
    // QTest::keyClicks() knows only ASCII.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key_unknown, QString(character), {});
}

void pick(const QWidget &screen, const QString &name, const QString &entry)
{
    auto &box = reachable<QComboBox>(screen, name);
    const int wanted = box.findText(entry);
    if (wanted < 0)
        qFatal("\"%s\" has no entry \"%s\".", qPrintable(name), qPrintable(entry));
    box.setCurrentIndex(wanted);
}

void clickRow(const QWidget &screen, const QString &name, int row, Qt::KeyboardModifiers modifiers)
{
    auto &view = reachable<QAbstractItemView>(screen, name);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers,
                      view.visualRect(view.model()->index(row, 0)).center());
}

bool isChecked(const QWidget &screen, const QString &name)
{
    return child<QAbstractButton>(screen, name).isChecked();
}

QString textOf(const QWidget &screen, const QString &name)
{
    const QWidget &widget = child(screen, name);
    return widget.property(widget.inherits("QComboBox") ? "currentText" : "text").toString();
}

QStringList rowsOf(const QWidget &screen, const QString &name)
{
    const QAbstractItemModel *model = child<QAbstractItemView>(screen, name).model();
    QStringList rows;
    for (int row = 0; model && row < model->rowCount(); ++row)
        rows.append(model->index(row, 0).data().toString());
    return rows;
}

void screenshot(const QWidget &screen, const QString &name)
{
    const QString folder = qEnvironmentVariable("PELLIMOR_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents();
    screen.window()->grab().save(QDir(folder).filePath(name + ".png"));
}

DialogUser::DialogUser()
{
    qApp->installEventFilter(this);
}

void DialogUser::onNextDialog(std::function<void(QDialog &)> action)
{
    m_action = std::move(action);
}

bool DialogUser::eventFilter(QObject *object, QEvent *event)
{
    auto *dialog = event->type() == QEvent::Show ? qobject_cast<QDialog *>(object) : nullptr;
    if (dialog && dialog->isModal())
        QMetaObject::invokeMethod(
            dialog, [this, dialog] { handle(*dialog); }, Qt::QueuedConnection);
    return false;
}

void DialogUser::handle(QDialog &dialog)
{
    if (const auto *box = qobject_cast<QMessageBox *>(&dialog)) {
        m_messages.append(box->windowTitle() + ": " + box->text());
        screenshot(*box, "message-" + box->windowTitle());
        for (const auto answer : {m_answer, QMessageBox::Ok}) {
            if (QAbstractButton *button = box->button(answer))
                return button->click();
        }
    } else if (const auto action = std::exchange(m_action, {})) {
        action(dialog);
    }
    if (dialog.isVisible())
        dialog.reject();
}
