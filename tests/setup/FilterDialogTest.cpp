#include "setup/FilterDialog.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

class FilterDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void normalises_data();
    void normalises();
    void refusesAnEmptyFilterOnce();
};

void FilterDialogTest::normalises_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("filter");
    const auto row = [](const QString &kind, const QStringList &entries, const QString &filter) {
        QTest::newRow(qPrintable(filter)) << kind << entries << filter;
    };
    row("Extension", {"log", ".log", "*log", "*.log"}, "*.log");
    row("Extension", {"*", "."}, "*.");
    row("Extension", {" LOG"}, "*. LOG");
    row("Extension", {"**.log"}, "*.*.log");
    row("Name", {"a.jpg", "/a.jpg", "*a.jpg", "*/a.jpg", "\\a.jpg"}, "*/a.jpg");
    row("Name", {"*", "/"}, "*/");
    row("Path", {"a/b", "/a/b", "a/b/", "a\\b"}, "/a/b");
    row("Path", {"a/b//"}, "/a/b/");
    row("Path", {"/"}, "/");
}

void FilterDialogTest::normalises()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, entries);
    FilterDialog dialog;
    dialog.show();
    click(dialog, "radioButton" + kind);
    for (const QString &entry : entries) {
        type(dialog, "lineEditFilter", entry);
        QTEST(dialog.filter(), "filter");
    }
}

void FilterDialogTest::refusesAnEmptyFilterOnce()
{
    DialogUser user;
    FilterDialog dialog;
    dialog.show();
    screenshot(dialog, "filter");
    QWidget &field = child(dialog, "lineEditFilter");

    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(user.takeMessages(), "Enter filter: Please enter a filter to add.");
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.focusWidget(), &field);

    type(dialog, "lineEditFilter", " ");
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(dialog.result(), QDialog::Accepted);
}

int main(int argc, char **argv)
{
    return runTest<FilterDialogTest>(argc, argv);
}

#include "FilterDialogTest.moc"
