#pragma once

#include <QLoggingCategory>

// Traces of a run, off unless QT_LOGGING_RULES turns them on, as in
// QT_LOGGING_RULES="pellimor.transfers.debug=true".

/// The phases of a run, its flushes and its reconnects: "pellimor.run".
Q_DECLARE_LOGGING_CATEGORY(lcRun)
/// What the workers of a TransferPool move, and how each copy is handed to the run's thread or
/// dropped: "pellimor.transfers".
Q_DECLARE_LOGGING_CATEGORY(lcTransfers)
