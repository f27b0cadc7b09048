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
    const QByteArray name = QFile::encodeName(path);
    QDir().mkpath(QDir::tempPath());
    ::mkdir(name.constData(), S_IRWXU);

    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode)
        || status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    return path;
}
