#pragma once

#include <QMetaType>
#include <QString>

/// A portable drive that is mounted.
class Device
{
public:
    Device() = default;
    Device(QString name, QString path, QString serial)
        : m_name(std::move(name))
        , m_path(std::move(path))
        , m_serial(std::move(serial))
    {}

    QString getName() const { return m_name; }
    /// Where the drive is mounted now.
    QString getPath() const { return m_path; }
    /// The UUID of its file system, which is the same wherever it is mounted.
    QString getSerial() const { return m_serial; }

    bool operator==(const Device &other) const = default;

private:
    QString m_name;
    QString m_path;
    QString m_serial;
};

Q_DECLARE_METATYPE(Device)
