#pragma once

#include "platform/Identity.h"

#include <QDateTime>
#include <QSettings>

/// One key of the settings store that all the programs share, with its default.
/// The store is opened at each access, so a change made by another program is seen at once.
template<typename T>
struct Setting
{
    const char *key;
    T fallback{};

    T value() const
    {
        const QSettings store(Identity::organization, Identity::product);
        return store.value(key, fallback).template value<T>();
    }

    void setValue(const T &value) const
    {
        QSettings(Identity::organization, Identity::product).setValue(key, value);
    }
};

namespace Settings {

inline constexpr Setting<bool> autoReconnect{"autoRecconnect", true};
inline constexpr Setting<int> reconnectAttempts{"reconnectAttempts", 5};
inline constexpr Setting<int> reconnectDelay{"reconnectDelay", 30}; ///< In seconds.

inline constexpr Setting<bool> closeToTray{"closeToTray", true};
inline constexpr Setting<bool> firstClose{"firstClose", true};
inline const Setting<QByteArray> geometry{"Geometry"};

inline constexpr Setting<bool> enableServer{"enableServer", false};

inline constexpr Setting<bool> updateAutoRun{"UpdateAutoRun", true};
inline const Setting<QDateTime> updateLastRun{"UpdateLastRun"};

} // namespace Settings
