#pragma once

// A running digest of a page's body, so that two fetches of a page can be compared without
// holding either body.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tessival {

struct PageFingerprint {
    std::uint64_t length = 0;
    std::array<unsigned char, 32> digest{}; // SHA-256 of the body

    bool operator==(const PageFingerprint&) const = default;
};

class PageDigest final {
public:
    PageDigest();
    ~PageDigest();
    PageDigest(const PageDigest&) = delete;
    PageDigest& operator=(const PageDigest&) = delete;

    void Feed(std::string_view bytes);
    std::uint64_t Length() const { return length_; }
    // The fingerprint of what was fed; the digest starts again afterwards.
    PageFingerprint Finish();

private:
    struct Context;
    Context& Ready();
    std::unique_ptr<Context> context_;
    std::uint64_t length_ = 0;
};

} // namespace tessival
