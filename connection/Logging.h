#pragma once

#include <QLoggingCategory>

// Traces for reading what a user's odd server did, off unless QT_LOGGING_RULES turns them on, as
// in QT_LOGGING_RULES="pellimor.ftp.debug=true".

/// What FTP connections send, without passwords, and each line that the server replies:
/// "pellimor.ftp".
Q_DECLARE_LOGGING_CATEGORY(lcFtp)
/// Each SFTP request and what the server replied to it: "pellimor.sftp".
Q_DECLARE_LOGGING_CATEGORY(lcSftp)
