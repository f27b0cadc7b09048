#pragma once

#include "connection/ConnectionInfo.h"
#include "tests/support/Folder.h"

/// A portable drive for a test: a file system in an image, which DeviceFinder finds while it is
/// mounted. Needs Sandbox::PrivateMounts. A step that fails ends the test.
class DriveImage
{
public:
    /// Mounts a new drive on the folder `mountPoint`, with a copy of what that folder holds.
    explicit DriveImage(const QString &mountPoint, const QString &label = "Stick");
    ~DriveImage();

    void mount(const QString &mountPoint);
    /// Takes the drive away, even while it is in use.
    void unmount();
    /// Takes the medium away and leaves its file system mounted, as pulling the plug does.
    void unplug() const;
    /// Writes to the medium what the file system holds in memory, as the system does in time.
    void sync() const;
    /// Keeps a copy of the medium as a power cut would leave it now, just after another program has
    /// saved a file on the drive. That save commits the journal with every rename made so far, but
    /// not the bytes that the file system still holds back in memory.
    void cutPower() const;
    /// Mounts what cutPower() kept in the drive's place, which replays its journal as the first
    /// mount after a power cut does.
    void restorePower();

    QString serial() const { return m_serial; }
    /// The location of a folder on the drive.
    ConnectionInfo info(const QString &root = "/") const;

private:
    Folder m_store;
    QString m_image; ///< The medium that is mounted.
    QString m_label;
    QString m_serial;
    QString m_mountPoint;
};
