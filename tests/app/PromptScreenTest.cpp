#include "models/ActionSelectDelegate.h"
#include "models/ActionTreeModel.h"
#include "tests/app/RunScreens.h"
#include "tests/support/TestMain.h"
#include "tests/support/Widgets.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTreeView>

namespace {

constexpr int actionColumn = ActionItem::ActionColumn;

QString actionOf(const RunScreens &screens, const QString &path)
{
    return actionName(screens.cell(path, actionColumn).data().toInt());
}

QComboBox &openEditor(const RunScreens &screens, const QString &path)
{
    QTreeView &tree = screens.tree();
    const QModelIndex cell = screens.cell(path, actionColumn);
    tree.scrollTo(cell);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(cell).center());
    auto *combo = qobject_cast<QComboBox *>(tree.indexWidget(cell));
    if (!combo)
        qFatal("No editor has opened for %s.", qPrintable(path));
    return *combo;
}

void leaveEditor(const RunScreens &screens)
{
    screens.tree().setCurrentIndex(screens.tree().currentIndex().siblingAtColumn(0));
}

/// Picks the entry from the combo's list, and stays in the cell.
void pickAction(const RunScreens &screens, const QString &path, const QString &action)
{
    QComboBox &combo = openEditor(screens, path);
    combo.showPopup();
    combo.view()->setCurrentIndex(combo.model()->index(combo.findText(action), 0));
    QTest::keyClick(combo.view(), Qt::Key_Return);
}

void setAction(const RunScreens &screens, const QString &path, const QString &action)
{
    pickAction(screens, path, action);
    leaveEditor(screens);
}

QString offers(const RunScreens &screens, const QString &path)
{
    const QComboBox &combo = openEditor(screens, path);
    QStringList entries;
    for (int i = 0; i < combo.count(); ++i)
        entries << combo.itemText(i);
    leaveEditor(screens);
    return entries.join(", ");
}

/// The Source side's colour and the Target side's.
QString colorsOf(const RunScreens &screens, const QString &path)
{
    const auto color = [&](int column) {
        return screens.cell(path, column).data(Qt::BackgroundRole).value<QColor>().name();
    };
    return color(ActionItem::SourceDateColumn) + ' ' + color(ActionItem::TargetStateColumn);
}

bool applySucceeds(const RunScreens &screens)
{
    click(screens, "commandLinkButtonApplyActions");
    return screens.awaitEnd() == TaskInfo::SuccessState;
}

} // namespace

class PromptScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void showsThePlanAndAppliesIt();
    void offersWhatFitsTheRow();
    void choiceColorsItsSideAndIsCarriedOut_data();
    void choiceColorsItsSideAndIsCarriedOut();
    void editorWithoutAChoiceWritesNothing();
    void choiceInAnOpenEditorIsNotLost();
    void folderChoiceFlowsDownAndUp();
    void equalOnAFolderSkipsWhatDiffers();
    void folderChoiceSparesWhatItCannotApplyTo();
    void fileAndFolderOfOneNameAreApart();
    void cancelAppliesNothing();
    void restoreLeavesTheBackupAlone();
};

void PromptScreenTest::showsThePlanAndAppliesIt()
{
    RunScreens screens(TaskInfo::BackupTask,
                       {{"docs/edited.txt", "one"}, {"docs/gone.txt", "1"}, {"same.png", "1"}});
    QVERIFY(screens.run());
    screens.source.write(
        {{"docs/edited.txt", QByteArray(1536, 'x')}, {"new.pdf", "1"}, {"e/", ""}});
    screens.source.remove("docs/gone.txt");
    const QDateTime edited(QDate(2024, 12, 28), QTime(22, 58));
    screens.source.setDate("docs/edited.txt", edited);
    QVERIFY(screens.review());
    const QAbstractItemModelTester tester(screens.tree().model());

    QCOMPARE(textOf(screens, "labelTaskNamePrompt"), "<b>Notes</b>");
    QCOMPARE(child<QLabel>(screens, "labelTaskNamePrompt").textFormat(), Qt::PlainText);
    QCOMPARE(screens.tree().model()->headerData(1, Qt::Horizontal), "Source State");
    QCOMPARE(screens.column(), QStringList({"docs", "e", "new.pdf", "same.png"}));
    QCOMPARE(screens.column({}, ActionItem::SourceSizeColumn), QStringList({" ", " ", "1B", "1B"}));
    const auto inDocs = [&](int column) { return screens.column("docs/", column).join('|'); };
    QCOMPARE(inDocs(ActionItem::SourceStateColumn), "Edited|Deleted");
    QCOMPARE(inDocs(ActionItem::SourceSizeColumn), "1.5KB| ");
    QCOMPARE(inDocs(ActionItem::SourceDateColumn), "2024-12-28T22:58:00.000| ");
    QCOMPARE(inDocs(actionColumn), "7|2");
    QCOMPARE(inDocs(ActionItem::TargetStateColumn), "Unchanged|Unchanged");
    QCOMPARE(inDocs(ActionItem::TargetSizeColumn), "3B|1B");
    QCOMPARE(colorsOf(screens, "docs/"), "#fef58a #fef58a");
    QCOMPARE(colorsOf(screens, "new.pdf"), "#ffffff #8fd487");
    screens.tree().expandAll();
    screenshot(screens, "review");

    QVERIFY(applySucceeds(screens));
    QCOMPARE(screens.target.tree(), screens.source.tree());
}

void PromptScreenTest::offersWhatFitsTheRow()
{
    RunScreens screens(TaskInfo::BackupTask, {{"d/same", "1"}, {"d/size", "1"}, {"d/time", "1"}});
    QVERIFY(screens.run());
    screens.source.write({{"d/size", "22"}, {"d/time", "2"}, {"d/source", "1"}});
    screens.source.setDate("d/time", QDateTime::currentDateTime().addDays(-1));
    screens.target.write("d/target", "1");
    QVERIFY(screens.review());

    const QString both =
        "Delete Source, Delete Target, Delete Both, Overwrite Source, Overwrite Target, ";
    QCOMPARE(offers(screens, "d/source"), "Delete Source, Copy to Target, Overwrite Target, Skip");
    QCOMPARE(offers(screens, "d/target"), "Delete Target, Copy to Source, Overwrite Source, Skip");
    QCOMPARE(offers(screens, "d/same"), both + "Equal");
    QCOMPARE(offers(screens, "d/size"), both + "Skip");
    QCOMPARE(offers(screens, "d/time"), both + "Equal, Skip");
    QCOMPARE(offers(screens, "d/"), both + "Equal, Skip, Multiple");
}

void PromptScreenTest::choiceColorsItsSideAndIsCarriedOut_data()
{
    QTest::addColumn<QString>("colors");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("target");
    const auto row = [](const char *action, const char *colors, const QByteArray &source,
                        const QByteArray &target) {
        QTest::newRow(action) << colors << source << target;
    };
    row("Delete Source", "#f38083 #ffffff", {}, "theirs");
    row("Delete Target", "#ffffff #f38083", "mine", {});
    row("Delete Both", "#f38083 #f38083", {}, {});
    row("Overwrite Source", "#fef58a #ffffff", "theirs", "theirs");
    row("Overwrite Target", "#ffffff #fef58a", "mine", "mine");
    row("Skip", "#7ccbbb #7ccbbb", "mine", "theirs");
}

void PromptScreenTest::choiceColorsItsSideAndIsCarriedOut()
{
    RunScreens screens(TaskInfo::SyncTask, {{"a", "mine"}}, {{"a", "theirs"}});
    screens.task.setConflictMode(TaskInfo::ConflictPrompt);
    QVERIFY(screens.review());
    setAction(screens, "a", QTest::currentDataTag());
    QTEST(colorsOf(screens, "a"), "colors");
    QVERIFY(applySucceeds(screens));
    QTEST(screens.source.tree().value("a"), "source");
    QTEST(screens.target.tree().value("a"), "target");
}

void PromptScreenTest::editorWithoutAChoiceWritesNothing()
{
    RunScreens screens(TaskInfo::SyncTask, {{"a", "mine"}, {"new/b", "1"}, {"new/c", "1"}},
                       {{"a", "theirs"}});
    screens.task.setConflictMode(TaskInfo::ConflictPrompt);
    QVERIFY(screens.review());

    QCOMPARE(openEditor(screens, "a").currentIndex(), -1);
    screenshot(screens, "review-conflict");
    leaveEditor(screens);
    QCOMPARE(actionOf(screens, "a"), "Conflict");
    QCOMPARE(colorsOf(screens, "a"), "#9cb5de #9cb5de");

    // Written, the folder's own action would undo the choice below it. Picked again, it does.
    setAction(screens, "new/", "Copy to Target");
    setAction(screens, "new/b", "Skip");
    QCOMPARE(openEditor(screens, "new/").currentText(), "Copy to Target");
    leaveEditor(screens);
    QCOMPARE(actionOf(screens, "new/b"), "Skip");
    setAction(screens, "new/", "Copy to Target");
    QCOMPARE(actionOf(screens, "new/b"), "Copy to Target");

    openEditor(screens, "a");
    click(screens, "commandLinkButtonApplyActions");
    screens.awaitEnd();
    QCOMPARE(screens.source.read("a"), "mine");
    QCOMPARE(screens.target.read("a"), "theirs");
}

void PromptScreenTest::choiceInAnOpenEditorIsNotLost()
{
    RunScreens screens(TaskInfo::BackupTask, {}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    QVERIFY(screens.review());
    pickAction(screens, "a", "Skip");
    screens.prompt.setTask(&screens.task, screens.processor.get());
    pickAction(screens, "b", "Skip");
    // Unlike the mouse, this leaves the focus in the editor.
    child<QAbstractButton>(screens, "commandLinkButtonApplyActions").click();
    QCOMPARE(screens.awaitEnd(), TaskInfo::SuccessState);
    QCOMPARE(screens.target.tree(), Tree({{"a", "1"}, {"b", "2"}}));
}

void PromptScreenTest::folderChoiceFlowsDownAndUp()
{
    RunScreens screens(TaskInfo::BackupTask, {{"a/b/c/1", "new"}, {"a/b/2", "new"}, {"a/3", "new"}},
                       {{"a/b/c/1", "older"}, {"a/b/2", "older"}, {"a/3", "older"}});
    QVERIFY(screens.review());
    setAction(screens, "a/b/", "Overwrite Source");
    QCOMPARE(actionOf(screens, "a/b/c/1"), "Overwrite Source");
    QCOMPARE(actionOf(screens, "a/"), "Multiple");
    setAction(screens, "a/", "Multiple");
    QCOMPARE(actionOf(screens, "a/3"), "Overwrite Target");

    // The view must hear of the row itself, of those above it and of those below it.
    const QSignalSpy changes(screens.tree().model(), &QAbstractItemModel::dataChanged);
    const QSignalSpy changesBelow(screens.tree().model(), &QAbstractItemModel::layoutChanged);
    setAction(screens, "a/b/c/", "Delete Both");
    QSet<QString> changed;
    for (const QVariantList &change : changes)
        changed << change.first().toModelIndex().data().toString();
    QCOMPARE(changed, QSet<QString>({"a", "b", "c"}));
    QCOMPARE(changesBelow.size(), 1);
    QCOMPARE(actionOf(screens, "a/b/"), "Multiple");

    QVERIFY(applySucceeds(screens));
    QCOMPARE(screens.source.tree(), Tree({{"a/b/2", "older"}, {"a/3", "new"}}));
    QCOMPARE(screens.target.tree(), screens.source.tree());
}

void PromptScreenTest::equalOnAFolderSkipsWhatDiffers()
{
    RunScreens screens(TaskInfo::BackupTask, {{"d/new/a", ""}, {"d/size", "1"}, {"d/time", "1"}},
                       {{"d/size", "22"}, {"d/time", "2"}});
    screens.source.setDate("d/time", QDateTime::currentDateTime().addDays(-1));
    QVERIFY(screens.review());
    setAction(screens, "d/", "Equal");
    QCOMPARE(screens.column("d/", actionColumn), QStringList({"9", "9", "0"}));
    QCOMPARE(actionOf(screens, "d/new/a"), "Skip");
}

void PromptScreenTest::folderChoiceSparesWhatItCannotApplyTo()
{
    RunScreens screens(TaskInfo::BackupTask, {{"d/kept", "1"}, {"d/gone", "1"}, {"d/old/a", "1"}});
    QVERIFY(screens.run());
    screens.source.remove("d/gone");
    screens.source.remove("d/old");
    QVERIFY(screens.run());
    screens.target.write({{"d/kept", "damaged"}, {"d/extra/a", "2"}});
    QVERIFY(screens.review());

    setAction(screens, "d/", "Overwrite Target");
    QCOMPARE(screens.column("d/"), QStringList({"extra", "kept"}));
    QCOMPARE(actionOf(screens, "d/extra/a"), "Skip");
    const TreeComparer &comparer = *screens.processor->comparer();
    const FileNode &folder = *comparer.sourceRoot()->dir(0);
    QCOMPARE(comparer.action(folder.child(folder.indexOfFile(u"gone"))), FileAction::Equal);
    QVERIFY(applySucceeds(screens));
    QCOMPARE(screens.target.tree(), Tree({{"d/kept", "1"}, {"d/extra/a", "2"}}));
}

void PromptScreenTest::fileAndFolderOfOneNameAreApart()
{
    RunScreens screens(TaskInfo::BackupTask, {{"x", "file"}}, {{"x/a", "1"}});
    QVERIFY(screens.review());
    setAction(screens, "x", "Skip");
    QCOMPARE(actionOf(screens, "x"), "Skip");
    QCOMPARE(actionOf(screens, "x/"), "Delete Target");
}

void PromptScreenTest::cancelAppliesNothing()
{
    RunScreens screens(TaskInfo::BackupTask, {{"a", "1"}}, {{"b", "2"}});
    QVERIFY(screens.review());
    pickAction(screens, "b", "Copy to Source");
    click(screens, "commandLinkButtonCancelActions");
    QVERIFY(!screens.tree().model());

    // A report that was on its way finds the comparer out of reach.
    screens.prompt.setTask(&screens.task, screens.processor.get());
    QVERIFY(!screens.tree().model());
    QCOMPARE(screens.awaitEnd(), TaskInfo::ErrorState);
    QCOMPARE(screens.task.lastError(), "Cancelled by user.");
    QCOMPARE(screens.source.tree(), Tree({{"a", "1"}}));
    QCOMPARE(screens.target.tree(), Tree({{"b", "2"}}));
}

void PromptScreenTest::restoreLeavesTheBackupAlone()
{
    RunScreens screens(TaskInfo::BackupTask, {{"edited", "1"}, {"lost", "1"}});
    QVERIFY(screens.run());
    screens.source.write({{"edited", "22"}, {"new", "3"}});
    screens.source.remove("lost");
    screens.task.setDisplayActions(true);
    QVERIFY(screens.restore());
    click(screens, "commandLinkButtonApplySelectHistory");
    QVERIFY(screens.awaitScreen(TaskProcessor::SelectDestinationStage));
    click(screens, "commandLinkButtonApplySelectTarget");
    QVERIFY(screens.awaitScreen(TaskProcessor::ReviewActionsStage));

    QCOMPARE(screens.tree().model()->headerData(3, Qt::Horizontal), "Backup Date");
    QCOMPARE(offers(screens, "edited"), "Delete Target, Overwrite Target, Skip");
    QCOMPARE(offers(screens, "lost"), "Copy to Target, Overwrite Target, Skip");
    QCOMPARE(offers(screens, "new"), "Delete Target, Skip");
    setAction(screens, "new", "Skip");
    QVERIFY(applySucceeds(screens));
    QCOMPARE(screens.source.tree(), Tree({{"edited", "1"}, {"lost", "1"}, {"new", "3"}}));
}

int main(int argc, char **argv)
{
    // Away from Greenwich it shows whether the dates are in local time.
    qputenv("TZ", "XYZ-5");
    return runTest<PromptScreenTest>(argc, argv);
}

#include "PromptScreenTest.moc"
