#include "platform/PackageSignature.h"

#include "platform/Owned.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

constexpr qint64 signatureSize = 64;

Owned<EVP_PKEY, EVP_PKEY_free> parseKey(const QByteArray &base64)
{
    const QByteArray der = QByteArray::fromBase64(base64);
    const auto *bytes = reinterpret_cast<const uchar *>(der.constData());
    return Owned<EVP_PKEY, EVP_PKEY_free>(d2i_PUBKEY(nullptr, &bytes, der.size()));
}

} // namespace

bool PackageSignature::verify(const QString &path, const QByteArray &publicKey)
{
    const auto key = parseKey(publicKey);
    QFile file(path);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 || !file.open(QFile::ReadOnly))
        return false;

    const qint64 size = file.size() - signatureSize;
    const uchar *contents = size >= 0 ? file.map(0, size + signatureSize) : nullptr;
    const Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
    return contents && context
           && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
           && EVP_DigestVerify(context.get(), contents + size, signatureSize, contents, size) == 1;
}
