#include "tests/setup/Chooser.h"

#include <QInputDialog>
#include <QTreeView>

#include <algorithm>

namespace {

constexpr int listingTimeout = 30'000;

QModelIndex rowNamed(const QModelIndex &parent, const QString &name)
{
    const QAbstractItemModel *model = parent.model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        if (const QModelIndex index = model->index(row, 0, parent); index.data() == name)
            return index;
    }
    return {};
}

} // namespace

bool chooseFolder(const QWidget &chooser, const QString &path)
{
    const auto trees = chooser.findChildren<QTreeView *>();
    const auto shown = std::ranges::find_if(trees, &QWidget::isVisible);
    if (shown == trees.end() || !(*shown)->model())
        return false;
    QTreeView *tree = *shown;

    QPersistentModelIndex index = tree->model()->index(0, 0);
    // The one drive of a network PC is named "/".
    QStringList names = path.split('/', Qt::SkipEmptyParts);
    if (tree->objectName() == "treeViewNetwork" && path.startsWith('/'))
        names.prepend("/");
    for (const QString &name : std::as_const(names)) {
        tree->expand(index);
        if (!QTest::qWaitFor([&] { return rowNamed(index, name).isValid(); }, listingTimeout))
            return false;
        index = rowNamed(index, name);
    }
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    return tree->currentIndex() == index;
}

void makeFolder(DialogUser &user, const QWidget &chooser, const QString &name)
{
    user.onNextDialog([name](QDialog &dialog) {
        dynamic_cast<QInputDialog &>(dialog).setTextValue(name);
        dialog.accept();
    });
    click(chooser, "pushButtonNewFolder");
    QVERIFY(awaitLocation(chooser));
}

bool awaitLocation(const QWidget &chooser)
{
    const auto &stop = child(chooser, "pushButtonStop");
    return QTest::qWaitFor([&stop] { return stop.isHidden(); }, listingTimeout);
}

ConnectionInfo localFolder(const QString &path)
{
    return {ConnectionInfo::LocalConnection, path.endsWith('/') ? path : path + '/'};
}
