#include "tests/support/DriveImage.h"

#include "tests/support/Sandbox.h"

#include <QDir>
#include <QProcess>
#include <QStorageInfo>
#include <QUuid>

#include <unistd.h>

namespace {

void run(const QString &program, const QStringList &arguments)
{
    if (!Sandbox::isIsolated() || QProcess::execute(program, arguments) != 0)
        qFatal("Cannot run %s for the drive image.", qPrintable(program));
}

} // namespace

DriveImage::DriveImage(const QString &mountPoint, const QString &label)
    : m_image(m_store.path("image"))
    , m_label(label)
    , m_serial(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_store.write("image");
    run("/sbin/mkfs.ext4", {"-q", "-L", label, "-U", m_serial, "-d", mountPoint, m_image, "64M"});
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
    run("mount", {"-o", "loop", m_image, mountPoint});
    m_mountPoint = mountPoint;
}

void DriveImage::unmount()
{
    run("umount", {"--lazy", std::exchange(m_mountPoint, {})});
}

void DriveImage::unplug() const
{
    const QString device = QStorageInfo(m_mountPoint).device();
    run("truncate", {"--size=0", m_image});
    run("/sbin/losetup", {"--set-capacity", device});
}

void DriveImage::sync() const
{
    run("sync", {"--file-system", m_mountPoint});
}

// An unmount would first write out what the power cut is to lose, so the copy is taken while the
// drive is in use.
void DriveImage::cutPower() const
{
    QFile saved(m_mountPoint + "/saved by an editor");
    if (!saved.open(QFile::WriteOnly) || saved.write("x") != 1 || !saved.flush()
        || ::fsync(saved.handle()) != 0)
        qFatal("Cannot save a file on the drive.");
    run("cp", {"--sparse=always", m_image, m_store.path("cut")});
}

void DriveImage::restorePower()
{
    const QString mountPoint = m_mountPoint;
    unmount();
    m_image = m_store.path("cut");
    mount(mountPoint);
}

ConnectionInfo DriveImage::info(const QString &root) const
{
    return {ConnectionInfo::RemovableConnection, m_serial, root, m_label, {}};
}
