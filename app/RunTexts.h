#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

/// How the screens word the times and the speed of runs.
namespace RunTexts {

/// The date, and how long ago it was.
QString lastRun(const QDateTime &time, const QDateTime &now);
/// The date, and how long it is until then.
QString nextRun(const QDateTime &time, const QDateTime &now);
/// The date, and how long the run has taken so far.
QString startTime(const QDateTime &time, const QDateTime &now);

/// One name for each step of a history, none like another: the date and the second, with the
/// milliseconds where steps share a second, and a running number where they share those too.
QStringList stepNames(const QList<QDateTime> &steps);

/// Empty for a negative number, which stands for "not known".
QString timeLeft(qint64 seconds);
QString transferRate(qint64 bytesPerSecond);

} // namespace RunTexts
