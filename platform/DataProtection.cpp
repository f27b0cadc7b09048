#include "platform/DataProtection.h"

#include "platform/Cipher.h"
#include "platform/CredentialStore.h"

namespace {

QString entryFor(const QString &name)
{
    return "protection/" + name;
}

QByteArray storedKey(const QString &name)
{
    return QByteArray::fromBase64(CredentialStore::read(entryFor(name)).value_or("").toLatin1());
}

} // namespace

std::optional<QByteArray> DataProtection::protect(const QString &name, const QByteArray &plain)
{
    QByteArray key = storedKey(name);
    if (key.size() != Cipher::keySize) {
        key = Cipher::makeKey();
        if (!CredentialStore::write(entryFor(name), key.toBase64()))
            return std::nullopt;
    }
    return Cipher::encrypt(key, plain);
}

std::optional<QByteArray> DataProtection::unprotect(const QString &name, const QByteArray &value)
{
    return Cipher::decrypt(storedKey(name), value);
}
