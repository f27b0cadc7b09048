#pragma once

#include "connection/removable/Device.h"

#include <QList>
#include <QStringList>

/// Finds the mounted portable drives: removable media, whatever is attached by USB, memory cards
/// and disk images, also when they are encrypted.
class DeviceFinder
{
public:
    /// Each drive once, in the order in which they were mounted.
    static QList<Device> getDevices();
    /// Every place where the drive is mounted; none when it is absent.
    static QStringList mountPoints(const QString &serial);
};
