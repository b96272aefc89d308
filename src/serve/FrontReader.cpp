/*
 * Reads a client's first bytes as a state machine that any cut of the input can drive. Feed picks
 * HTTP or SOCKS5 by the first byte, then calls the handler for the current phase; each handler
 * reads only whole messages from `in`, appends replies to `out` and moves `phase_` on. The HTTP
 * path waits for the whole head, checks its line ends and header names, and keeps the headers that
 * are not hop-by-hop in a ForwardRequest before checking the login and the target. The SOCKS5 path
 * takes the method greeting, the user/password login and the CONNECT request in that order. Both
 * paths check the login through Admit, and every refusal goes through Refuse, which ends in Done.
 */
#include "serve/FrontReader.h"

#include "core/TextFormat.h"
#include "serve/Base64.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tessival::serve {

namespace {

// The SOCKS5 version byte and the method codes a greeting may offer: no authentication, user name
// and password, and the refusal meaning that no offered method is acceptable.
constexpr unsigned char kSocks5 = 0x05;
constexpr unsigned char kNoAuth = 0x00;
constexpr unsigned char kUserPassword = 0x02;
constexpr unsigned char kNoAcceptable = 0xFF;

// The same time whatever matches, so a client cannot learn the password byte by byte.
bool SameSecret(std::string_view a, std::string_view b)
{
    // A length mismatch starts `diff` at 1 and the shorter side is padded with zeros, so the loop
    // always runs to the longer length with no early exit; "ab" against "abc" still runs three
    // rounds and returns false.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

// Compares without regard to case through HeaderIs, so "basic QWxh" starts with "Basic ".
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && HeaderIs(text.substr(0, prefix.size()), prefix);
}

// A CR or LF that is not part of a CRLF: an upstream may end a line there, so a header the
// front never saw (a second Proxy-Authorization) would reach it.
bool HasBareLineEnd(std::string_view head)
{
    // Every CR must have an LF right after it and every LF a CR right before it; in "A\r\nB\nC"
    // the LF after B has no CR, so this returns true. A CR as the last byte counts as bare, which
    // is why FeedHttp drops a trailing CR from a head that is still incomplete.
    for (std::size_t at = head.find_first_of("\r\n"); at != std::string_view::npos;
         at = head.find_first_of("\r\n", at + 1)) {
        if (head[at] == '\r' ? at + 1 == head.size() || head[at + 1] != '\n'
                             : at == 0 || head[at - 1] != '\r')
            return true;
    }
    return false;
}

// A header name as HTTP defines it (a token): no space before the colon, no folded lines.
bool IsToken(std::string_view name)
{
    // Only digits, ASCII letters and these symbols pass, so "Host " (a space before the colon) or
    // an empty name makes the header line malformed.
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSymbols.find(c) != std::string_view::npos;
    });
}

// Headers that belong to the hop between client and front, never passed on.
bool HopByHop(std::string_view name)
{
    // Compared without regard to case, so "te" matches too; Proxy-Authorization is read for the
    // login before it is dropped here.
    for (const char* hop : {"Proxy-Authorization", "Proxy-Connection", "Connection", "Keep-Alive",
                            "Proxy-Authenticate", "TE", "Trailer", "Upgrade"}) {
        if (HeaderIs(name, hop))
            return true;
    }
    return false;
}

} // namespace

bool HeaderIs(std::string_view header, std::string_view name)
{
    // The four-iterator std::equal also compares lengths, so "Host" is not "Hostname"; only ASCII
    // letters are folded to lower case.
    return std::equal(header.begin(), header.end(), name.begin(), name.end(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// The line is split at its first two spaces and the version must start with "HTTP/1."; "GET /a b
// HTTP/1.1" gives the version "b HTTP/1.1" and is refused. The views point into `head` and live
// only as long as its storage.
std::optional<RequestLine> ReadRequestLine(std::string_view head)
{
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 =
        space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string_view::npos || !line.substr(space2 + 1).starts_with("HTTP/1."))
        return std::nullopt;
    return RequestLine{line.substr(0, space1), line.substr(space1 + 1, space2 - space1 - 1),
                       line.substr(space2 + 1), head.substr(lineEnd + 2)};
}

std::string HttpReply(int status, std::string_view reason, std::string_view text)
{
    // The body is `text` plus a newline, hence size + 1: "request head too large" is 22
    // characters, so Content-Length is 23. Connection: close matches Refuse, which closes after
    // the reply.
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size() + 1) +
           "\r\nConnection: close\r\n\r\n" + std::string(text) + "\n";
}

std::string HttpTooManyRequests(std::uint32_t retryAfterSeconds, std::string_view text)
{
    // The same framing as HttpReply, with the wait in seconds added as Retry-After.
    return "HTTP/1.1 429 Too Many Requests\r\nRetry-After: " + std::to_string(retryAfterSeconds) +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size() + 1) +
           "\r\nConnection: close\r\n\r\n" + std::string(text) + "\n";
}

std::string HttpProxyAuthRequired()
{
    // The text already ends in its newline, so its size is the length as it stands; the Basic
    // challenge asks the client for the Proxy-Authorization header that FeedHttp reads.
    const std::string text = "proxy authentication required\n";
    return "HTTP/1.1 407 Proxy Authentication Required\r\n"
           "Proxy-Authenticate: Basic realm=\"Tessival\"\r\nContent-Type: text/plain\r\n"
           "Content-Length: " +
           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

std::string Socks5Reply(unsigned char code)
{
    // Ten bytes: version, code, a zero reserved byte, address type 1 (IPv4), then a zero address
    // and a zero port.
    return std::string{char(kSocks5), char(code), 0, 1, 0, 0, 0, 0, 0, 0};
}

FrontReader::FrontReader(std::size_t maxHeadBytes, const FrontCredentials& credentials)
    : maxHeadBytes_(maxHeadBytes)
    , credentials_(credentials)
{
}

// The name is split in one of three ways. With a users file, the user ends at the first "-"
// ("ann-x" gives user "ann" and words "x") and is checked only when a password was given. With one
// front user, the name must be that user alone or that user followed by "-". With neither, the
// whole name is the words. On success `request_.user` and the words are set; on failure `why_`
// holds the reason.
bool FrontReader::Admit(std::string_view name, std::string_view password, bool given)
{
    std::string_view words = name;
    if (credentials_.users) {
        const std::string_view user = name.substr(0, name.find('-'));
        request_.user = given ? credentials_.users->Check(user, password) : nullptr;
        if (!request_.user) {
            why_ = "front credentials missing or wrong";
            return false;
        }
        // std::min keeps the offset within the name when it has no "-": "ann" has size 3 and the
        // offset would be 4, so substr(3) gives empty words instead of throwing.
        words = name.substr(std::min(name.size(), user.size() + 1));
    } else if (credentials_.Required()) {
        // The name is the front's user alone or followed by "-" and words; both parts are
        // compared whatever the other gives, so the time tells nothing.
        const std::string_view user = name.substr(0, credentials_.user.size());
        const bool userMatches = SameSecret(user, credentials_.user) &&
                                 (name.size() == user.size() || name[user.size()] == '-');
        const bool passwordMatches = SameSecret(password, credentials_.password);
        if (!given || !userMatches || !passwordMatches) {
            why_ = "front credentials missing or wrong";
            return false;
        }
        words = name.substr(std::min(name.size(), user.size() + 1));
    } else if (!MeantAsRouteWords(words)) {
        // An open front takes any plain login; it asks for nothing.
        return true;
    }
    std::string bad;
    const auto parsed = ParseRouteWords(words, bad);
    if (!parsed) {
        why_ = bad;
        return false;
    }
    request_.wordsText = std::string(words);
    request_.words = *parsed;
    // A users-file user's allowed types are set on the parsed words, so that field holds the
    // user's limit and not anything the words gave.
    if (request_.user)
        request_.words.allowedTypes = request_.user->limits.types;
    return true;
}

// The reply may be empty, as for an unknown first byte. Moving to Done makes every later Feed call
// return Close.
FrontReader::Step FrontReader::Refuse(std::string& out, std::string reply, std::string why)
{
    out += reply;
    why_ = std::move(why);
    phase_ = Phase::Done;
    return Step::Close;
}

FrontReader::Step FrontReader::Feed(std::string& in, std::string& out)
{
    // First only peeks at its byte without consuming it, and then loops into the chosen phase in
    // the same call.
    for (;;) {
        if (in.empty() && phase_ != Phase::Done)
            return Step::NeedMore;
        Step step = Step::NeedMore;
        const Phase before = phase_;
        switch (phase_) {
        case Phase::First: {
            const auto first = static_cast<unsigned char>(in.front());
            if (first == kSocks5) {
                request_.protocol = FrontProtocol::Socks5;
                phase_ = Phase::SocksMethods;
            } else if (first >= 'A' && first <= 'Z') {
                request_.protocol = FrontProtocol::Http;
                phase_ = Phase::HttpHead;
            } else {
                return Refuse(out, {}, "neither an HTTP proxy request nor SOCKS5");
            }
            continue;
        }
        case Phase::HttpHead:
            return FeedHttp(in, out);
        case Phase::SocksMethods:
            step = FeedSocksMethods(in, out);
            break;
        case Phase::SocksAuth:
            step = FeedSocksAuth(in, out);
            break;
        case Phase::SocksRequest:
            return FeedSocksRequest(in, out);
        case Phase::Done:
            return Step::Close;
        }
        // The loop goes on only while a SOCKS phase returns NeedMore after moving the phase on, so
        // a greeting and a login that arrive in one read are both handled in one call; an
        // incomplete message leaves the phase as it was and returns NeedMore.
        if (step != Step::NeedMore || phase_ == before)
            return step;
    }
}

FrontReader::Step FrontReader::FeedHttp(std::string& in, std::string& out)
{
    // `end` is where the blank line's CRLF CRLF begins.
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        // A head of bare LF line ends would never end here: it is refused at once, not left
        // to the request timeout. A CR last may yet be followed by its LF.
        std::string_view sofar(in);
        if (sofar.ends_with('\r'))
            sofar.remove_suffix(1);
        // Only the first maxHeadBytes_ bytes are scanned, which bounds the work on a buffer that
        // keeps growing; "GET / HTTP/1.1\n" is refused at once, with no wait for more input.
        if (HasBareLineEnd(sofar.substr(0, maxHeadBytes_)))
            return Refuse(out,
                          HttpReply(400, "Bad Request", "a CR or LF alone in the request head"),
                          "a CR or LF alone in the request head");
        if (in.size() > maxHeadBytes_)
            return Refuse(
                out, HttpReply(431, "Request Header Fields Too Large", "request head too large"),
                "request head too large");
        return Step::NeedMore;
    }
    // The head counts with its closing CRLF CRLF: with maxHeadBytes_ 8192, a blank line at 8189
    // gives 8193 and is refused.
    if (end + 4 > maxHeadBytes_)
        return Refuse(out,
                      HttpReply(431, "Request Header Fields Too Large", "request head too large"),
                      "request head too large");
    // The view keeps the last header's CRLF but not the blank line, so every header line below
    // ends in CRLF. The views into `in` stay valid until the erase at the end, and everything kept
    // in `forward` is copied out of them.
    const std::string_view head(in.data(), end + 2);
    const auto bad = [&](std::string why) {
        return Refuse(out, HttpReply(400, "Bad Request", why), why);
    };
    if (HasBareLineEnd(head))
        return bad("a CR or LF alone in the request head");
    const std::optional<RequestLine> line = ReadRequestLine(head);
    if (!line)
        return bad("not an HTTP request");
    ForwardRequest& forward = request_.forward;
    forward.method = std::string(line->method);
    forward.version = std::string(line->version);
    const std::string uri(line->target);

    std::optional<std::string> login;
    bool sawLength = false;
    bool closeAsked = false;
    bool keepAliveAsked = false;
    std::vector<std::string> hopNames; // named in Connection: this hop's too
    std::string_view rest = line->headers;
    while (!rest.empty()) {
        const std::size_t next = rest.find("\r\n");
        const std::string_view header = rest.substr(0, next);
        rest = rest.substr(next + 2);
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos || !IsToken(header.substr(0, colon)))
            return bad("malformed header line");
        const std::string_view name = header.substr(0, colon);
        const std::string_view value = TrimmedOf(header.substr(colon + 1), " \t");
        // A Basic value that is not valid Base64 becomes an empty login, not no login. When the
        // header is repeated, the last one wins.
        if (HeaderIs(name, "Proxy-Authorization") && StartsWithNoCase(value, "Basic ")) {
            const auto decoded = Base64Decode(TrimmedOf(value.substr(6), " \t"));
            login = decoded ? *decoded : std::string();
        }
        // close and keep-alive are noted for keepAlive below; the other options name headers to
        // strip, for example "Connection: close, X-Trace" drops X-Trace.
        if (HeaderIs(name, "Connection") || HeaderIs(name, "Proxy-Connection")) {
            std::string_view options = value;
            while (!options.empty()) {
                const std::size_t comma = options.find(',');
                const std::string_view option = TrimmedOf(options.substr(0, comma), " \t");
                options = comma == std::string_view::npos ? std::string_view()
                                                          : options.substr(comma + 1);
                closeAsked = closeAsked || HeaderIs(option, "close");
                keepAliveAsked = keepAliveAsked || HeaderIs(option, "keep-alive");
                // The body's framing stays whatever a client names: the relay reads the body
                // by it, and so must the upstream.
                if (!option.empty() && !HeaderIs(option, "Content-Length") &&
                    !HeaderIs(option, "Transfer-Encoding") && !HeaderIs(option, "Host"))
                    hopNames.emplace_back(option);
            }
        }
        if (HeaderIs(name, "Transfer-Encoding")) {
            // Only the last coding counts: "gzip, chunked" passes and "chunked, gzip" gets a 400.
            const std::size_t comma = value.rfind(',');
            if (!HeaderIs(
                    TrimmedOf(comma == std::string_view::npos ? value : value.substr(comma + 1),
                              " \t"),
                    "chunked"))
                return bad("a request body must be chunked or have a length");
            forward.chunked = true;
        } else if (HeaderIs(name, "Content-Length")) {
            std::uint64_t length = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            // The value must be all digits; from_chars for an unsigned type rejects "+5" and "-1".
            // A repeated Content-Length must agree: "5" then "5" passes, "5" then "6" is refused.
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                (sawLength && length != forward.contentLength))
                return bad("bad Content-Length");
            sawLength = true;
            forward.contentLength = length;
        }
        // Hop-by-hop headers have been read above for the login, the options and the framing, but
        // are not written again for the upstream.
        if (!HopByHop(name))
            forward.headers.emplace_back(std::string(name), std::string(value));
    }
    // Removes, case-insensitively, every kept header whose name a Connection or Proxy-Connection
    // option gave.
    std::erase_if(forward.headers, [&](const auto& header) {
        return std::any_of(hopNames.begin(), hopNames.end(),
                           [&](const std::string& hop) { return HeaderIs(header.first, hop); });
    });
    // The upstream must find the body where the relay does: by its chunks, not a length.
    if (forward.chunked)
        std::erase_if(forward.headers,
                      [](const auto& header) { return HeaderIs(header.first, "Content-Length"); });
    // HTTP/1.1 stays open unless close was asked; HTTP/1.0 stays open only with keep-alive: 1.0
    // plus "keep-alive" gives true, and 1.1 plus "close" gives false.
    forward.keepAlive = !closeAsked && (forward.version != "HTTP/1.0" || keepAliveAsked);
    const std::string_view loginText = login ? std::string_view(*login) : std::string_view();
    // The split is at the first colon, so "ann-x:p:q" gives the name "ann-x" and the password
    // "p:q"; a login without a colon counts as not given.
    const std::size_t colon = loginText.find(':');
    if (!Admit(loginText.substr(0, colon),
               colon == std::string_view::npos ? std::string_view() : loginText.substr(colon + 1),
               login.has_value() && colon != std::string_view::npos)) {
        // Missing or wrong credentials get a 407 so the client can retry with Basic; other
        // refusals, such as bad route words, get a 400. The choice rests on `why_` holding exactly
        // Admit's text.
        if (credentials_.Required() && why_ == "front credentials missing or wrong")
            return Refuse(out, HttpProxyAuthRequired(), why_);
        return bad(why_);
    }

    // A tunnel passes 0 where the other path passes 80, and a host name must carry its own
    // ":port". `forward` is cleared because a tunnel carries raw bytes, not a request to write
    // again.
    if (forward.method == "CONNECT") {
        if (!ParseAuthority(uri, 0, request_.target) ||
            (request_.target.kind == Target::Kind::Name && uri.find(':') == std::string::npos))
            return bad("CONNECT needs host:port");
        request_.tunnel = true;
        forward = {};
    } else {
        if (!StartsWithNoCase(uri, "http://"))
            return bad("only absolute http:// requests and CONNECT are proxied");
        const std::string afterScheme = uri.substr(7);
        const std::size_t pathAt = afterScheme.find_first_of("/?#");
        std::string authority = afterScheme.substr(0, pathAt);
        if (const std::size_t at = authority.rfind('@'); at != std::string::npos)
            authority = authority.substr(at + 1);
        if (!ParseAuthority(authority, 80, request_.target))
            return bad("bad host in the request");
        forward.path = pathAt == std::string::npos ? "/" : afterScheme.substr(pathAt);
        if (forward.path.front() != '/')
            forward.path.insert(0, "/");
        if (const std::size_t hash = forward.path.find('#'); hash != std::string::npos)
            forward.path.resize(hash);
        request_.tunnel = false;
    }
    // Only the head is consumed; any body bytes that came with it stay in `in`.
    in.erase(0, end + 4);
    phase_ = Phase::Done;
    return Step::Ready;
}

FrontReader::Step FrontReader::FeedSocksMethods(std::string& in, std::string& out)
{
    // The greeting is the version, a method count and that many method bytes. The version byte is
    // not checked here, since Feed chose this phase by it.
    if (in.size() < 2)
        return Step::NeedMore;
    const std::size_t count = static_cast<unsigned char>(in[1]);
    if (in.size() < 2 + count)
        return Step::NeedMore;
    const std::string_view methods(in.data() + 2, count);
    // Without front credentials a user name still carries words, so it is asked for whenever
    // the client offers one.
    const bool offersLogin = methods.find(char(kUserPassword)) != std::string_view::npos;
    // With no credentials, a client offering both 0x00 and 0x02 still gets 0x02 so route words can
    // come in its user name; with credentials required, a client offering only 0x00 gets 0xFF and
    // the connection is closed.
    const unsigned char wanted = credentials_.Required() || offersLogin ? kUserPassword : kNoAuth;
    const bool offered = methods.find(char(wanted)) != std::string_view::npos;
    in.erase(0, 2 + count);
    if (!offered)
        return Refuse(out, std::string{char(kSocks5), char(kNoAcceptable)},
                      credentials_.Required()
                          ? "SOCKS5 client offers no user name and password"
                          : "SOCKS5 client offers no method without a password");
    out += std::string{char(kSocks5), char(wanted)};
    phase_ = wanted == kUserPassword ? Phase::SocksAuth : Phase::SocksRequest;
    return Step::NeedMore;
}

FrontReader::Step FrontReader::FeedSocksAuth(std::string& in, std::string& out)
{
    // The login is a version byte, a name length, the name, a password length and the password;
    // the lengths are read before the version is checked, so a whole message is consumed either
    // way.
    if (in.size() < 2)
        return Step::NeedMore;
    const std::size_t userLength = static_cast<unsigned char>(in[1]);
    if (in.size() < 3 + userLength)
        return Step::NeedMore;
    const std::size_t passwordLength = static_cast<unsigned char>(in[2 + userLength]);
    if (in.size() < 3 + userLength + passwordLength)
        return Step::NeedMore;
    const bool version = in[0] == 0x01;
    const std::string_view user(in.data() + 2, userLength);
    const std::string_view password(in.data() + 3 + userLength, passwordLength);
    // This method always carries both fields, even empty ones, so the password counts as given.
    const bool admitted = Admit(user, password, true);
    in.erase(0, 3 + userLength + passwordLength);
    if (!version || !admitted)
        return Refuse(out, std::string{0x01, 0x01},
                      version ? why_ : std::string("not a SOCKS5 login"));
    out += std::string{0x01, 0x00};
    phase_ = Phase::SocksRequest;
    return Step::NeedMore;
}

FrontReader::Step FrontReader::FeedSocksRequest(std::string& in, std::string& out)
{
    // Five bytes cover version, command, reserved byte, address type and, for a host name, its
    // length byte.
    if (in.size() < 5)
        return Step::NeedMore;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    if (bytes[0] != kSocks5)
        return Refuse(out, Socks5Reply(0x01), "not a SOCKS5 request");
    if (bytes[1] != 0x01)
        return Refuse(out, Socks5Reply(0x07), "SOCKS5 command other than CONNECT");
    Target& target = request_.target;
    std::size_t length = 0;
    switch (bytes[3]) {
    case 0x01:
        // A 4-byte header, a 4-byte address and a 2-byte port make 10.
        length = 4 + 4 + 2;
        if (in.size() < length)
            return Step::NeedMore;
        target.kind = Target::Kind::Ipv4;
        target.ipv4 = std::uint32_t(bytes[4]) << 24 | std::uint32_t(bytes[5]) << 16 |
                      std::uint32_t(bytes[6]) << 8 | bytes[7];
        target.host = std::to_string(bytes[4]) + "." + std::to_string(bytes[5]) + "." +
                      std::to_string(bytes[6]) + "." + std::to_string(bytes[7]);
        break;
    case 0x03: {
        // For a host name: header and length byte (5), the name, then the port; "example.org" (11
        // bytes) makes 18.
        length = 5 + bytes[4] + 2;
        if (in.size() < length)
            return Step::NeedMore;
        Target named;
        // ":1" is added because ParseAuthority reads host:port; the real port is set below from
        // the last two bytes. An empty name is refused.
        if (bytes[4] == 0 || !ParseAuthority(in.substr(5, bytes[4]) + ":1", 1, named))
            return Refuse(out, Socks5Reply(0x04), "SOCKS5 request with a bad host name");
        target = named;
        break;
    }
    case 0x04: {
        length = 4 + 16 + 2;
        if (in.size() < length)
            return Step::NeedMore;
        target.kind = Target::Kind::Ipv6;
        std::copy(bytes + 4, bytes + 20, target.ipv6);
        // Eight groups of four lower-case hex digits with no zero compression: ::1 becomes
        // "0000:0000:0000:0000:0000:0000:0000:0001", 39 characters, well within the buffer.
        char text[64] = {};
        static const char* digits = "0123456789abcdef";
        std::size_t at = 0;
        for (int i = 0; i < 16; i += 2) {
            if (i)
                text[at++] = ':';
            for (int j = 0; j < 2; ++j) {
                text[at++] = digits[bytes[4 + i + j] >> 4];
                text[at++] = digits[bytes[4 + i + j] & 15];
            }
        }
        target.host = text;
        break;
    }
    default:
        return Refuse(out, Socks5Reply(0x08), "SOCKS5 address type not supported");
    }
    // The port is big-endian in the last two bytes: 0x01 0xBB gives 443.
    target.port = static_cast<std::uint16_t>(bytes[length - 2] << 8 | bytes[length - 1]);
    if (target.port == 0)
        return Refuse(out, Socks5Reply(0x01), "SOCKS5 request for port 0");
    request_.tunnel = true;
    in.erase(0, length);
    phase_ = Phase::Done;
    return Step::Ready;
}

} // namespace tessival::serve
