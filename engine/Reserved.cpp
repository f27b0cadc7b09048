#include "engine/Reserved.h"

#include "platform/FolderEntry.h"

bool Reserved::isIgnored(const QString &name)
{
    return name == versioningFolder || name == historyFile || name == pendingHistoryFile
           || name == runMarker || name == partialCopy || FolderEntry::isMovingFileName(name)
           || name.contains(QChar::ReplacementCharacter);
}
