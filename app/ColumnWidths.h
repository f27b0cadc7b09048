#pragma once

class QTreeView;

/// Makes the first column of a tree of files follow the names in it.
void fitNameColumn(QTreeView &tree);

/// Gives the columns for state, size and date, which begin at `stateColumn`, room for any value
/// that a folder may turn out to hold.
void fitSideColumns(QTreeView &tree, int stateColumn);
