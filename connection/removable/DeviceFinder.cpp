#include "connection/removable/DeviceFinder.h"

#include "platform/Owned.h"

#include <QDir>
#include <QUrl>

#include <blkid.h>
#include <fcntl.h>
#include <libmount.h>
#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace {

using UdevDevice = Owned<udev_device, udev_device_unref>;

bool hasAttribute(udev_device *device, const char *name, const char *value)
{
    return qstrcmp(udev_device_get_sysattr_value(device, name), value) == 0;
}

bool isPortable(udev_device *device)
{
    for (udev_device *part = device; part; part = udev_device_get_parent(part)) {
        const QByteArrayView subsystem(udev_device_get_subsystem(part));
        if (subsystem == "usb" || (subsystem == "mmc" && hasAttribute(part, "type", "SD"))
            || (subsystem == "block" && hasAttribute(part, "removable", "1"))
            || udev_device_get_sysattr_value(part, "loop/backing_file"))
            return true;
    }
    // An encrypted volume is as portable as the disk beneath it.
    const QDir beneath(QFile::decodeName(udev_device_get_syspath(device)) + "/slaves");
    return std::ranges::any_of(
        beneath.entryList(QDir::Dirs | QDir::NoDotAndDotDot), [device](const QString &name) {
            const UdevDevice disk(udev_device_new_from_subsystem_sysname(
                udev_device_get_udev(device), "block", QFile::encodeName(name).constData()));
            return disk && isPortable(disk.get());
        });
}

/// The "UUID" or the "LABEL" of the device's file system.
QString fileSystemTag(udev_device *device, const char *node, const QByteArray &tag)
{
    // The device itself is never out of date, but most users may only ask udev about it.
    if (const Owned<blkid_struct_probe, blkid_free_probe> probe{
            blkid_new_probe_from_filename(node)}) {
        const char *value = nullptr;
        if (blkid_do_safeprobe(probe.get()) == 0)
            blkid_probe_lookup_value(probe.get(), tag.constData(), &value, nullptr);
        return QString::fromUtf8(value);
    }
    QByteArray value = udev_device_get_property_value(device, QByteArray("ID_FS_" + tag + "_ENC"));
    return QUrl::fromPercentEncoding(value.replace('%', "%25").replace("\\x", "%"));
}

/// Whether the path still leads to this mount, and not to another that was put over it.
bool isVisible(libmnt_fs *mount)
{
    struct statx status = {};
    return ::statx(AT_FDCWD, mnt_fs_get_target(mount), 0, STATX_MNT_ID, &status) == 0
           && (!(status.stx_mask & STATX_MNT_ID) || int(status.stx_mnt_id) == mnt_fs_get_id(mount));
}

std::optional<Device> toDevice(udev *context, libmnt_fs *mount)
{
    // A mount that shows only a folder of the drive would give its paths another meaning.
    const char *node = mnt_fs_get_srcpath(mount);
    struct stat status = {};
    if (!QByteArrayView(node).startsWith("/dev/") || qstrcmp(mnt_fs_get_root(mount), "/") != 0
        || ::stat(node, &status) != 0 || !S_ISBLK(status.st_mode))
        return std::nullopt;

    const UdevDevice device(udev_device_new_from_devnum(context, 'b', status.st_rdev));
    if (!device || !isPortable(device.get()) || !isVisible(mount))
        return std::nullopt;
    const QString serial = fileSystemTag(device.get(), node, "UUID");
    if (serial.isEmpty())
        return std::nullopt;
    const QString label = fileSystemTag(device.get(), node, "LABEL");
    return Device(label.isEmpty() ? serial : label, QFile::decodeName(mnt_fs_get_target(mount)),
                  serial);
}

/// One entry for each mount of a portable drive.
QList<Device> portableMounts()
{
    const Owned<udev, udev_unref> context(udev_new());
    const Owned<libmnt_table, mnt_unref_table> table(
        mnt_new_table_from_file("/proc/self/mountinfo"));
    const Owned<libmnt_iter, mnt_free_iter> iterator(mnt_new_iter(MNT_ITER_FORWARD));
    QList<Device> devices;
    libmnt_fs *mount = nullptr;
    while (mnt_table_next_fs(table.get(), iterator.get(), &mount) == 0) {
        if (const auto device = toDevice(context.get(), mount))
            devices.append(*device);
    }
    return devices;
}

} // namespace

QList<Device> DeviceFinder::getDevices()
{
    QList<Device> devices;
    for (const Device &device : portableMounts()) {
        if (std::ranges::count(devices, device.getSerial(), &Device::getSerial) == 0)
            devices.append(device);
    }
    return devices;
}

QStringList DeviceFinder::mountPoints(const QString &serial)
{
    QStringList paths;
    for (const Device &device : portableMounts()) {
        if (device.getSerial() == serial)
            paths.append(device.getPath());
    }
    return paths;
}
