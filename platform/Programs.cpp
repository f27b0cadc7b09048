#include "platform/Programs.h"

#include <QCoreApplication>
#include <QProcess>

QString Programs::path(const QString &name)
{
    return QCoreApplication::applicationDirPath() + '/' + name;
}

bool Programs::start(const QString &name)
{
    return QProcess::startDetached(path(name), {});
}
