/*
 * Takes a SHA-256 through libcrypto's EVP calls: the constructor starts the digest, add() feeds it
 * blocks in order, and result() finishes it, so result() comes last and once.
 */
#include "photodigest.h"

#include <openssl/evp.h>

namespace viewer {

struct PhotoDigest::Context {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

PhotoDigest::PhotoDigest()
    : m_context(std::make_unique<Context>())
{
    EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr);
}

PhotoDigest::~PhotoDigest() = default;

void PhotoDigest::add(QByteArrayView bytes)
{
    EVP_DigestUpdate(m_context->context, bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray PhotoDigest::result()
{
    // Room for libcrypto's largest digest; SHA-256 fills 32 bytes and truncate() drops the rest.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context->context, reinterpret_cast<unsigned char *>(digest.data()), &size);
    digest.truncate(static_cast<qsizetype>(size));
    return digest;
}

} // namespace viewer
