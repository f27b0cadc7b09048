#include "tests/support/DriveImage.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QUuid>

namespace {

void run(const QString &program, const QStringList &arguments)
{
    if (!Sandbox::isIsolated() || QProcess::execute(program, arguments) != 0)
        qFatal("Cannot run %s for the drive image.", qPrintable(program));
}

} // namespace

DriveImage::DriveImage(const QString &mountPoint, const QString &label)
    : m_label(label)
    , m_serial(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_store.write("image");
    run("/sbin/mkfs.ext4",
        {"-q", "-L", label, "-U", m_serial, "-d", mountPoint, m_store.path("image"), "64M"});
    mount(mountPoint);
    QDir(mountPoint).rmdir("lost+found");
}

DriveImage::~DriveImage()
{
    if (!m_mountPoint.isEmpty())
        unmount();
}

void DriveImage::mount(const QString &mountPoint)
{
    run("mount", {"-o", "loop", m_store.path("image"), mountPoint});
    m_mountPoint = mountPoint;
}

void DriveImage::unmount()
{
    run("umount", {"--lazy", std::exchange(m_mountPoint, {})});
}

void DriveImage::unplug() const
{
    const QString device = QStorageInfo(m_mountPoint).device();
    run("truncate", {"--size=0", m_store.path("image")});
    run("/sbin/losetup", {"--set-capacity", device});
}

ConnectionInfo DriveImage::info(const QString &root) const
{
    return {ConnectionInfo::RemovableConnection, m_serial, root, m_label, {}};
}
