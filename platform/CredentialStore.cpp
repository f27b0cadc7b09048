#include "platform/CredentialStore.h"

#include "platform/Cipher.h"
#include "platform/Folders.h"
#include "platform/Identity.h"
#include "platform/Keyring.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>

// Each key has a small file of its own, its record, which says where its latest secret is. That is
// how a secret in a keyring that is away today is told from no secret, and why one that was changed
// meanwhile does not come back with the keyring. A record is replaced whole, so it needs no lock.

namespace {

/// The first byte of a record.
enum Place : char {
    InKeyring = 'K',
    InRecord = 'F', ///< The encrypted secret follows.
    Removed = 'R',  ///< Whatever a keyring still holds is out of date.
};

constexpr int lockTimeoutMs = 10000;

Keyring &keyring()
{
    static Keyring instance;
    return instance;
}

/// Empty when the file is missing; nothing when it cannot be read or has lost its contents.
std::optional<QByteArray> load(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)
        return QByteArray();
    QFile file(path);
    const QByteArray contents = file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
    return contents.isEmpty() ? std::nullopt : std::optional(contents);
}

QString recordPath(const QString &key)
{
    const QString folder = Folders::data() + "/credentials";
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder + '/' + key.toUtf8().toPercentEncoding({}, ".");
}

/// With the settings, so that a copy of the data folder alone gives no secret away.
QString fileKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/'
           + Identity::organization + '/' + Identity::product + ".key";
}

std::optional<QByteArray> loadOrMakeFileKey()
{
    const QString path = fileKeyPath();
    QDir().mkpath(QFileInfo(path).path());
    QLockFile lock(path + ".lock");
    if (!lock.tryLock(lockTimeoutMs))
        return std::nullopt;
    if (QFileInfo(path).size() == Cipher::keySize)
        return load(path);
    const QByteArray key = Cipher::makeKey();
    return savePrivateFile(path, key) ? std::optional(key) : std::nullopt;
}

bool writeIntoRecord(const QString &key, const QString &secret)
{
    const auto sealed = Cipher::encrypt(loadOrMakeFileKey().value_or(""), secret.toUtf8());
    return sealed && savePrivateFile(recordPath(key), char(InRecord) + *sealed);
}

std::optional<QString> readFromRecord(const QByteArray &record)
{
    const auto secret = Cipher::decrypt(load(fileKeyPath()).value_or(""), record.sliced(1));
    return secret ? std::optional(QString::fromUtf8(*secret)) : std::nullopt;
}

std::optional<QString> readFromKeyring(const QString &key, bool expected)
{
    QString secret;
    const Keyring::Result result = keyring().read(key, secret);
    // An expected secret that is not found may be in the keyring of another desktop.
    if (result == Keyring::Failed || (expected && result != Keyring::Done))
        return std::nullopt;
    return secret;
}

} // namespace

std::optional<QString> CredentialStore::read(const QString &key)
{
    const auto record = load(recordPath(key));
    if (!record)
        return std::nullopt;
    if (record->isEmpty())
        return readFromKeyring(key, false);

    switch (record->front()) {
    case InKeyring:
        return readFromKeyring(key, true);
    case InRecord:
        return readFromRecord(*record);
    case Removed:
        return QString();
    }
    return std::nullopt;
}

bool CredentialStore::write(const QString &key, const QString &secret)
{
    if (secret.isEmpty())
        return remove(key);
    const Keyring::Result result = keyring().write(key, secret);
    if (result == Keyring::NoService)
        return writeIntoRecord(key, secret);
    return result == Keyring::Done && savePrivateFile(recordPath(key), QByteArray(1, InKeyring));
}

bool CredentialStore::remove(const QString &key)
{
    const QString path = recordPath(key);
    const Keyring::Result result = keyring().remove(key);
    if (result == Keyring::Failed)
        return false;
    if (load(path) == QByteArray())
        return true;
    return result == Keyring::Done ? QFile::remove(path)
                                   : savePrivateFile(path, QByteArray(1, Removed));
}
