#pragma once

// The front's side of a client's first bytes: tells an HTTP proxy request from a SOCKS5
// greeting by the first byte, checks the front's credentials, and reads the request up to the
// point where an upstream must be chosen. Bytes in, replies out; no sockets, so every input can
// be fed to it in any cut.

#include "serve/FrontUsers.h"
#include "serve/RequestBody.h"
#include "serve/RouteWords.h"
#include "serve/Target.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessival::serve {

struct FrontCredentials {
    std::string user;
    std::string password;
    const FrontUsers* users = nullptr; // with it, the users file's users instead of the one above
    bool Required() const { return users || !user.empty() || !password.empty(); }
};

enum class FrontProtocol { Unknown, Http, Socks5 };

// An HTTP request that is not a tunnel, kept so it can be written again for an upstream.
struct ForwardRequest {
    std::string method;
    std::string path; // origin form: "/..." (at least "/")
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers; // hop-by-hop ones left out
    bool chunked = false;                                     // Transfer-Encoding ends in "chunked"
    std::uint64_t contentLength = 0;                          // when not chunked
    bool keepAlive = true; // the client keeps its connection open after the answer

    RequestBody Body() const
    {
        return chunked ? RequestBody::Chunked() : RequestBody::Fixed(contentLength);
    }
};

struct FrontRequest {
    FrontProtocol protocol = FrontProtocol::Unknown;
    Target target;
    bool tunnel = true; // CONNECT or SOCKS5; false: a plain HTTP request to forward
    ForwardRequest forward;
    // The words of the front user name (after "user-" with front credentials, the whole name
    // without), as given, and what they ask.
    std::string wordsText;
    RouteWords words;
    const FrontUser* user = nullptr; // the users file's user the client logged in as
};

class FrontReader final {
public:
    enum class Step {
        NeedMore, // send `out` (if any) and read on
        Ready,    // the request is complete; what followed it stays in `in`
        Close,    // send `out` (a refusal, if any) and close
    };

    FrontReader(std::size_t maxHeadBytes, const FrontCredentials& credentials);

    // Consumes what it can of `in` and appends any reply to `out`.
    Step Feed(std::string& in, std::string& out);

    const FrontRequest& Request() const { return request_; }
    FrontProtocol Protocol() const { return request_.protocol; }
    // Why the last Close came (for the log); empty after Ready.
    const std::string& Why() const { return why_; }

private:
    enum class Phase { First, HttpHead, SocksMethods, SocksAuth, SocksRequest, Done };
    Step FeedHttp(std::string& in, std::string& out);
    Step FeedSocksMethods(std::string& in, std::string& out);
    Step FeedSocksAuth(std::string& in, std::string& out);
    Step FeedSocksRequest(std::string& in, std::string& out);
    Step Refuse(std::string& out, std::string reply, std::string why);
    // Checks "name:password" from the client against the front's credentials and takes the
    // words of the name; false with `why_` set when it is refused.
    bool Admit(std::string_view name, std::string_view password, bool given);

    std::size_t maxHeadBytes_;
    const FrontCredentials& credentials_;
    Phase phase_ = Phase::First;
    FrontRequest request_;
    std::string why_;
};

// "METHOD TARGET HTTP/1.x" at the start of a request head, and where its headers begin.
struct RequestLine {
    std::string_view method;
    std::string_view target;
    std::string_view version;
    std::string_view headers; // after the line's CR LF
};
std::optional<RequestLine> ReadRequestLine(std::string_view head);

// Replies of the front.
std::string HttpReply(int status, std::string_view reason, std::string_view text);
std::string HttpProxyAuthRequired();
std::string HttpTooManyRequests(std::uint32_t retryAfterSeconds, std::string_view text);
inline constexpr const char* kTunnelEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";
// A SOCKS5 reply to the connect request: 0 success, 1 general failure, 5 refused, ...
std::string Socks5Reply(unsigned char code);

// Whether `header` (any letter case) is `name`.
bool HeaderIs(std::string_view header, std::string_view name);

} // namespace tessival::serve
