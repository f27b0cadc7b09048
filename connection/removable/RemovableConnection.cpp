#include "connection/removable/RemovableConnection.h"

#include "connection/removable/DeviceFinder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using Brackwin::FileInfo;

namespace {

FileDescriptor openMediumSize(const QString &mountPoint)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(mountPoint).constData(), &status) != 0)
        return {};
    const QString path =
        QString("/sys/dev/block/%1:%2/size").arg(major(status.st_dev)).arg(minor(status.st_dev));
    return FileDescriptor(::open(qPrintable(path), O_RDONLY | O_CLOEXEC));
}

} // namespace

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

bool RemovableConnection::isConnected()
{
    return LocalConnection::isConnected() && hasMedium();
}

std::optional<FileInfo> RemovableConnection::doFileInfo(const QString &path)
{
    const auto info = LocalConnection::doFileInfo(path);
    return info && (info->exists() || hasMedium()) ? info : std::nullopt;
}

std::optional<QList<FileInfo>> RemovableConnection::doInfoDir(const QString &path)
{
    auto entries = LocalConnection::doInfoDir(path);
    return hasMedium() ? std::move(entries) : std::nullopt;
}

// The lister keeps the medium's size open, as the connection may open another meanwhile.
IConnection::Lister RemovableConnection::doDetachedLister()
{
    Lister list = LocalConnection::doDetachedLister();
    auto mediumSize = std::make_shared<FileDescriptor>(
        m_mediumSize ? ::fcntl(m_mediumSize.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (m_mediumSize && !*mediumSize)
        return {};
    return [list = std::move(list), mediumSize](const QString &path) {
        auto entries = list(path);
        return hasMedium(*mediumSize) ? std::move(entries) : std::nullopt;
    };
}

bool RemovableConnection::connectAt(const QString &mountPoint)
{
    m_mediumSize = openMediumSize(mountPoint);
    setRootPath(mountPoint + '/' + m_folder);
    // Had the drive gone just before it was opened, this would be its empty mount point.
    return LocalConnection::connect() == ConnectOk
           && DeviceFinder::mountPoints(m_serial).contains(mountPoint) && isConnected();
}

// The size cannot be read once the device has gone, and is 0 for a reader without its card.
bool RemovableConnection::hasMedium() const
{
    return hasMedium(m_mediumSize);
}

bool RemovableConnection::hasMedium(const FileDescriptor &mediumSize)
{
    char digit = '0';
    return !mediumSize || (::pread(mediumSize.get(), &digit, 1, 0) == 1 && digit != '0');
}
