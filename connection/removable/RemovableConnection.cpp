#include "connection/removable/RemovableConnection.h"

#include "connection/removable/DeviceFinder.h"

RemovableConnection::RemovableConnection(QString serial, QString folder)
    : LocalConnection({})
    , m_serial(std::move(serial))
    , m_folder(std::move(folder))
{}

IConnection::ConnectResult RemovableConnection::connect()
{
    setErrorString({});
    const QStringList mountPoints = DeviceFinder::mountPoints(m_serial);
    if (mountPoints.isEmpty())
        setErrorString("The portable drive is not attached, or is not mounted.");
    else if (connectAt(mountPoints.first()))
        return ConnectOk;
    disconnect();
    return ConnectUnreachable;
}

bool RemovableConnection::connectAt(const QString &mountPoint)
{
    setRootPath(mountPoint + '/' + m_folder);
    // Had the drive gone just before it was opened, this would be its empty mount point.
    return LocalConnection::connect() == ConnectOk
           && DeviceFinder::mountPoints(m_serial).contains(mountPoint) && isConnected();
}
