#pragma once

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

/// Until the result is destroyed, the credential store can neither read nor write.
[[nodiscard]] inline auto blockCredentialStore()
{
    const QString folder = Folders::data() + "/credentials";
    QDir().rename(folder, folder + ".away");
    QFile(folder).open(QFile::WriteOnly);
    return qScopeGuard([folder] {
        QFile::remove(folder);
        QDir().rename(folder + ".away", folder);
    });
}
