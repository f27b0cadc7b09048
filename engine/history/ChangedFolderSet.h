#pragma once

#include <QSet>
#include <QString>

/// The relative paths of the folders in which something has changed; "" is the root.
/// The watch fills it between cycles and the walk reads it, both in the run's own thread.
using ChangedFolderSet = QSet<QString>;
