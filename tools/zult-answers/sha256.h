// SHA-256 through libcrypto, which uses the processor's SHA instructions
// where there are some: the checksum of every byte copied or verified is the
// largest cost of a copy after the device itself.
#pragma once

#include <QByteArray>

#include <openssl/evp.h>

namespace zultanswers {

class Sha256 {
public:
    Sha256()
        : ctx_(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
    // Lower-case hex, as sha256sum writes it.
    QByteArray hex()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, md, &n);
        return QByteArray(reinterpret_cast<const char*>(md), int(n)).toHex();
    }

private:
    EVP_MD_CTX* ctx_;
};

} // namespace zultanswers
