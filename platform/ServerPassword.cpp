#include "platform/ServerPassword.h"

#include "platform/DataProtection.h"
#include "platform/Identity.h"

#include <QSettings>

namespace {

constexpr char key[] = "serverPassword";

} // namespace

std::optional<QString> ServerPassword::read()
{
    const QSettings store(Identity::organization, Identity::product);
    const QVariant stored = store.value(key, QString());
    if (store.status() != QSettings::NoError)
        return std::nullopt;
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const auto password = DataProtection::unprotect(key, stored.toByteArray());
    return password ? std::optional(QString::fromUtf8(*password)) : std::nullopt;
}

bool ServerPassword::write(const QString &password)
{
    const auto value = DataProtection::protect(key, password.toUtf8());
    if (!value)
        return false;
    QSettings store(Identity::organization, Identity::product);
    store.setValue(key, *value);
    store.sync();
    return store.status() == QSettings::NoError;
}

bool ServerPassword::saveEdit(const std::optional<QString> &loaded, const QString &entered)
{
    return (!loaded && entered.isEmpty()) || write(entered);
}

bool ServerPassword::editIsEmpty(const std::optional<QString> &loaded, const QString &entered)
{
    return loaded && entered.isEmpty();
}
