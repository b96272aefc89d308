#include "check/PageDigest.h"

#include <openssl/evp.h>

namespace tessival {

namespace {

// Fetched once: OpenSSL's implicit fetch in every EVP_DigestInit_ex takes a global lock, which
// every check on every loop would contend for.
const EVP_MD* Sha256()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

} // namespace

struct PageDigest::Context {
    Context()
        : md(EVP_MD_CTX_new())
    {
        if (md && EVP_DigestInit_ex2(md, Sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(md);
            md = nullptr;
        }
    }
    ~Context() { EVP_MD_CTX_free(md); }
    EVP_MD_CTX* md;
};

// The context is made on first use: most transfers that own a digest never feed it.
PageDigest::PageDigest() = default;

PageDigest::Context& PageDigest::Ready()
{
    if (!context_)
        context_ = std::make_unique<Context>();
    return *context_;
}

PageDigest::~PageDigest() = default;

void PageDigest::Feed(std::string_view bytes)
{
    length_ += bytes.size();
    if (!bytes.empty() && Ready().md)
        EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

PageFingerprint PageDigest::Finish()
{
    PageFingerprint print;
    print.length = length_;
    unsigned int size = 0;
    if (Ready().md)
        EVP_DigestFinal_ex(context_->md, print.digest.data(), &size);
    // Started again on the next use: a transfer's digest is mostly finished once.
    context_.reset();
    length_ = 0;
    return print;
}

} // namespace tessival
