#pragma once

#include "connection/ConnectionInfo.h"

#include <QHash>
#include <QMutex>

/// What the connections to each server have learned of it, for the next ones to assume. Any
/// thread may ask.
template<typename Value>
class KnownServers
{
public:
    static QString keyOf(const ConnectionInfo &info)
    {
        return QString("%1:%2:%3").arg(info.getHost()).arg(info.getPort()).arg(info.getUser());
    }

    Value value(const QString &key, Value otherwise) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_values.value(key, otherwise);
    }

    void insert(const QString &key, Value value)
    {
        const QMutexLocker lock(&m_mutex);
        m_values.insert(key, value);
    }

private:
    mutable QMutex m_mutex;
    QHash<QString, Value> m_values;
};
