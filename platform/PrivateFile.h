#pragma once

#include <QSaveFile>

/// Replaces the file, whole or not at all, by one that only its owner can read and write.
[[nodiscard]] inline bool savePrivateFile(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    // commit() alone overlooks a failure to write what is still in the buffer.
    return file.open(QIODevice::WriteOnly)
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
           && file.write(contents) == contents.size() && file.flush() && file.commit();
}
