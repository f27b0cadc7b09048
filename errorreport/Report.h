#pragma once

#include <QString>

/// The description of this computer that follows the dump in a report.
QString systemInformation();

/// The whole HTTP request that takes a report to the maker's service at `host`.
QByteArray reportRequest(const QString &host, const QString &product, const QString &version,
                         const QByteArray &dump);
