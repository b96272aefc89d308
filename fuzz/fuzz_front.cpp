// The front's request reader on any bytes a client may send. Oracles: reading the bytes in
// chunks of any size (1 to 64) gives the same outcome, request and replies as one pass over
// all of them; a request it accepts names a host and a port other than 0; with front
// credentials, nothing is accepted unless the bytes carry them; a forwarded request passes on
// no CR or LF, and its body ends at the same byte whether what follows the head is read whole
// or in chunks.
#include "FuzzCheck.h"
#include "serve/FrontReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tessival::serve;

struct Outcome {
    FrontReader::Step step = FrontReader::Step::NeedMore;
    std::string replies;
    std::string left;
    FrontRequest request;
};

Outcome Read(std::string_view bytes, std::size_t chunk, const FrontCredentials& credentials)
{
    FrontReader reader(4096, credentials);
    Outcome outcome;
    std::string in;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        in.append(bytes.substr(at, chunk));
        outcome.step = reader.Feed(in, outcome.replies);
        if (outcome.step != FrontReader::Step::NeedMore) {
            in.append(bytes.substr(std::min(bytes.size(), at + chunk)));
            break;
        }
    }
    outcome.left = in;
    outcome.request = reader.Request();
    return outcome;
}

bool Same(const Outcome& a, const Outcome& b)
{
    const Target& x = a.request.target;
    const Target& y = b.request.target;
    return a.step == b.step && a.replies == b.replies &&
           (a.step != FrontReader::Step::Ready ||
            (a.left == b.left && x.host == y.host && x.port == y.port &&
             a.request.tunnel == b.request.tunnel &&
             a.request.forward.path == b.request.forward.path &&
             a.request.forward.headers == b.request.forward.headers));
}

// How much of `after` is the body, read in pieces of `chunk` bytes.
std::size_t BodyLength(const ForwardRequest& forward, std::string_view after, std::size_t chunk)
{
    RequestBody body = forward.Body();
    std::size_t taken = 0;
    for (std::size_t at = 0; at < after.size() && !body.Ended(); at += chunk) {
        const std::string_view piece = after.substr(at, chunk);
        const std::size_t took = body.Take(piece);
        taken += took;
        if (took < piece.size())
            break;
    }
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunk = data[0] % 64 + 1;
    const bool guarded = (data[1] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const FrontCredentials credentials =
        guarded ? FrontCredentials{"alice", "s3cret"} : FrontCredentials{};

    const Outcome whole = Read(bytes, bytes.size() + 1, credentials);
    const Outcome cut = Read(bytes, chunk, credentials);
    FUZZ_CHECK(Same(whole, cut));
    if (whole.step == FrontReader::Step::Ready) {
        FUZZ_CHECK(!whole.request.target.host.empty() && whole.request.target.port != 0);
        if (!whole.request.tunnel) {
            // Each header passed on is one line for the upstream, however it splits lines.
            for (const auto& [name, value] : whole.request.forward.headers)
                FUZZ_CHECK((name + value).find_first_of("\r\n") == std::string::npos);
            FUZZ_CHECK(whole.request.forward.path.find_first_of("\r\n") == std::string::npos);
            const std::size_t length = BodyLength(whole.request.forward, whole.left, 1 << 20);
            FUZZ_CHECK(length <= whole.left.size());
            FUZZ_CHECK(length == BodyLength(whole.request.forward, whole.left, chunk));
        }
        if (guarded) {
            // "alice:s3cret" in base64, or the SOCKS5 sub-negotiation's bytes.
            FUZZ_CHECK(bytes.find("YWxpY2U6czNjcmV0") != std::string_view::npos ||
                       bytes.find(std::string_view("\x05"
                                                   "alice\x06s3cret",
                                                   13)) != std::string_view::npos);
        }
    }
    return 0;
}
