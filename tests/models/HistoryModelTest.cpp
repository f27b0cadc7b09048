#include "models/HistoryModel.h"
#include "engine/history/FileNode.h"
#include "models/FormatSize.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemModelTester>

namespace {

const QDateTime firstDate(QDate(2024, 2, 14), QTime(9, 10));

/// Gives a node one snapshot for each size, a day apart. At a negative size it is missing.
void record(FileNode &node, const QList<int> &sizes)
{
    for (int step = 0; step < sizes.size(); ++step) {
        const QDateTime date = firstDate.addDays(step);
        const FileSnapshot snapshot =
            sizes[step] < 0 ? FileSnapshot() : FileSnapshot(date, sizes[step], true, false);
        if (node.isRoot())
            node.addStep(snapshot);
        else
            node.setSnapshot(step, snapshot);
    }
}

QStringList rows(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(row, column, parent).data().toString().left(16);
        rows << cells.join('|');
    }
    return rows;
}

} // namespace

class HistoryModelTest : public QObject
{
    Q_OBJECT

private slots:
    void sizesAreFormatted_data();
    void sizesAreFormatted();
    void rowsAreThoseOfTheFirstVersionShown();
};

void HistoryModelTest::sizesAreFormatted_data()
{
    QTest::addColumn<double>("bytes");
    const std::pair<const char *, double> cases[] = {
        {"0B", 0},           {"1000B", 999.999}, {"1023B", 1023},         {"1KB", 1024},
        {"1.5KB", 1536},     {"976.56KB", 1e6},  {"117.74MB", 123456789}, {"1024KB", 1048575},
        {"1GB", 1073741824}, {"909495TB", 1e18}};
    for (const auto &[text, bytes] : cases)
        QTest::newRow(text) << bytes;
}

void HistoryModelTest::sizesAreFormatted()
{
    QFETCH(double, bytes);
    QCOMPARE(formatSize(bytes), QTest::currentDataTag());
}

void HistoryModelTest::rowsAreThoseOfTheFirstVersionShown()
{
    FileNode root;
    record(root, {0, 0});
    record(*root.insertDir(0, u"docs"), {0, 0});
    record(*root.dir(0)->insertFile(0, u"edited"), {1, 2048});
    record(*root.insertFile(0, u"added"), {-1, 5});
    record(*root.insertFile(1, u"gone"), {7, -1});

    HistoryModel model(root, 0);
    const QAbstractItemModelTester tester(&model);
    const QModelIndex docs = model.index(0, 0);
    QCOMPARE(model.flags(docs), Qt::ItemIsEnabled);
    QCOMPARE(rows(model),
             QStringList({"docs|Added| |2024-02-14T09:10", "gone|Added|7B|2024-02-14T09:10"}));

    model.setVersion(1);
    QCOMPARE(model.versionDate(), firstDate.addDays(1));
    QCOMPARE(rows(model).last(), "gone|Deleted| | ");
    QCOMPARE(rows(model, docs), QStringList({"edited|Edited|2KB|2024-02-15T09:10"}));
}

int main(int argc, char **argv)
{
    return runTest<HistoryModelTest>(argc, argv);
}

#include "HistoryModelTest.moc"
