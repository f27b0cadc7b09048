#include "platform/Identity.h"

#include <QCoreApplication>

void Identity::apply(const QString &applicationName)
{
    QCoreApplication::setApplicationVersion(PELLIMOR_VERSION);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(applicationName);
    QCoreApplication::setOrganizationDomain("brackwin.example");
}
