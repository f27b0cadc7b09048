#include "platform/Cipher.h"

#include "platform/Owned.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <algorithm>

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;

enum Direction { Decrypt, Encrypt };

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, 0);
    std::ranges::generate(bytes, [] { return char(QRandomGenerator::system()->generate()); });
    return bytes;
}

/// Encrypting fills in `tag`; decrypting checks it.
std::optional<QByteArray> crypt(Direction direction, QByteArray key, QByteArray nonce,
                                QByteArray text, QByteArray &tag)
{
    const auto raw = [](QByteArray &bytes) { return reinterpret_cast<uchar *>(bytes.data()); };
    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> owner(EVP_CIPHER_CTX_new());
    EVP_CIPHER_CTX *context = owner.get();
    uchar *data = raw(text);
    int length = 0;
    const bool ok =
        context && key.size() == Cipher::keySize
        && EVP_CipherInit(context, EVP_aes_256_gcm(), raw(key), raw(nonce), direction) == 1
        && EVP_CipherUpdate(context, data, &length, data, int(text.size())) == 1
        && (direction == Encrypt
            || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, tagSize, tag.data()) == 1)
        && EVP_CipherFinal_ex(context, data + length, &length) == 1
        && (direction == Decrypt
            || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, tagSize, tag.data()) == 1);
    return ok ? std::optional(text) : std::nullopt;
}

} // namespace

QByteArray Cipher::makeKey()
{
    return randomBytes(keySize);
}

std::optional<QByteArray> Cipher::encrypt(const QByteArray &key, const QByteArray &plain)
{
    const QByteArray nonce = randomBytes(nonceSize);
    QByteArray tag(tagSize, 0);
    const auto encrypted = crypt(Encrypt, key, nonce, plain, tag);
    if (!encrypted)
        return std::nullopt;
    return nonce + *encrypted + tag;
}

std::optional<QByteArray> Cipher::decrypt(const QByteArray &key, const QByteArray &sealed)
{
    if (sealed.size() < nonceSize + tagSize)
        return std::nullopt;
    QByteArray tag = sealed.last(tagSize);
    const QByteArray encrypted = sealed.sliced(nonceSize).chopped(tagSize);
    return crypt(Decrypt, key, sealed.first(nonceSize), encrypted, tag);
}
