#include "app/ColumnWidths.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTreeView>

void fitNameColumn(QTreeView &tree)
{
    tree.header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

void fitSideColumns(QTreeView &tree, int stateColumn)
{
    constexpr int padding = 12;
    const QDateTime longDate(QDate(2000, 12, 28), QTime(22, 58));
    const QString widestTexts[] = {"Unchanged", "1023.99MB",
                                   tree.locale().toString(longDate, QLocale::ShortFormat)};
    tree.ensurePolished();
    int column = stateColumn;
    for (const QString &text : widestTexts) {
        const int width = tree.fontMetrics().horizontalAdvance(text) + padding;
        tree.setColumnWidth(column, qMax(width, tree.header()->sectionSizeHint(column)));
        ++column;
    }
}
