#include "platform/Folders.h"

#include "platform/Identity.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

QString Folders::data()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + '/'
                         + Identity::organization + '/' + Identity::product;
    QDir().mkpath(path);
    return path;
}

std::optional<QString> Folders::temporary()
{
    const QString path =
        QDir::tempPath() + '/' + Identity::product + '-' + QString::number(geteuid());
    QDir().mkpath(QDir::tempPath());
    return makePrivate(QFile::encodeName(path).constData()) ? std::optional(path) : std::nullopt;
}

bool Folders::makePrivate(const char *path)
{
    ::mkdir(path, S_IRWXU);
    struct stat status = {};
    return ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid()
           && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}
