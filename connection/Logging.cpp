#include "connection/Logging.h"

Q_LOGGING_CATEGORY(lcFtp, "pellimor.ftp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSftp, "pellimor.sftp", QtInfoMsg)
