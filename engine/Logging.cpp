#include "engine/Logging.h"

Q_LOGGING_CATEGORY(lcRun, "pellimor.run", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfers, "pellimor.transfers", QtInfoMsg)
