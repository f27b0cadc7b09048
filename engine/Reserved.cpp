#include "engine/Reserved.h"

#include "platform/FolderEntry.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

const QString partialCopyPrefix = QStringLiteral("Pellimor_Copy");
/// What older versions named the one partial copy that they made in each location.
const QString unownedPartialCopy = QStringLiteral("Pellimor_Copy.tmp");

/// Short, and fit for every kind of location, whatever the task file holds as an id.
QString ownerTag(const QString &taskId)
{
    constexpr int tagBytes = 8;
    return QCryptographicHash::hash(taskId.toUtf8(), QCryptographicHash::Sha256)
        .first(tagBytes)
        .toHex();
}

} // namespace

QString Reserved::partialCopy(const QString &taskId, int slot, const QString &path)
{
    const QString name =
        partialCopyPrefix + '_' + ownerTag(taskId) + '_' + QString::number(slot) + ".tmp";
    return path.first(path.lastIndexOf('/') + 1) + name;
}

bool Reserved::isPartialCopy(const QString &name)
{
    static const QRegularExpression owned("^Pellimor_Copy_[0-9a-f]{16}_[0-9]+\\.tmp$");
    return name.startsWith(partialCopyPrefix)
           && (name == unownedPartialCopy || owned.match(name).hasMatch());
}

bool Reserved::isPartialCopyOf(const QString &name, const QString &taskId)
{
    return name == unownedPartialCopy
           || (isPartialCopy(name) && name.startsWith(partialCopyPrefix + '_' + ownerTag(taskId)));
}

QByteArray Reserved::runMarkerOf(const QString &taskId)
{
    return ownerTag(taskId).toLatin1() + '\n';
}

bool Reserved::isIgnored(const QString &name)
{
    return name == versioningFolder || name == historyFile || name == pendingHistoryFile
           || name == runMarker || isPartialCopy(name) || FolderEntry::isMovingFileName(name)
           || name.contains(QChar::ReplacementCharacter);
}
