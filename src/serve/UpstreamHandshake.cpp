/*
 * A state machine that negotiates one FrontRequest with one upstream proxy. Each Feed call
 * consumes answer bytes from `in`, leaves the next bytes to send in `out_`, and returns NeedMore,
 * Open, or Failed with `failure_` and `why_` set. The first call, in Phase::Start, builds the
 * opening message without reading `in`. An HTTP upstream receives a plain request directly as a
 * forwarded head; every other case opens a tunnel first (CONNECT, SOCKS4/4a or SOCKS5), and for a
 * plain request the origin-form head is then appended to `out_`.
 */
#include "serve/UpstreamHandshake.h"

#include "core/TextFormat.h"
#include "serve/Base64.h"

namespace tessival::serve {

namespace {

// Limits how much of a CONNECT answer may pile up before its blank line is found.
constexpr std::size_t kMaxAnswerHead = 16 * 1024;

// Most significant byte first: port 80 is written as 0x00 0x50.
void AppendPort(std::string& out, std::uint16_t port)
{
    out += static_cast<char>(port >> 8);
    out += static_cast<char>(port & 0xFF);
}

void AppendIpv4(std::string& out, std::uint32_t address)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(address >> shift & 0xFF);
}

// A Content-Length of "0" does not count as a body. When there is a body, Feed returns Open at
// once instead of entering ForwardAnswer.
bool HasBody(const ForwardRequest& request)
{
    for (const auto& [name, value] : request.headers) {
        if (HeaderIs(name, "Transfer-Encoding") ||
            (HeaderIs(name, "Content-Length") && value != "0"))
            return true;
    }
    return false;
}

} // namespace

// The comparison ignores case; "HTTPS" selects the CONNECT tunnel, and an unknown type gives
// nullopt.
std::optional<UpstreamKind> UpstreamKindOf(const std::string& type)
{
    const std::string upper = AsciiUpper(type);
    if (upper == "HTTP")
        return UpstreamKind::Http;
    if (upper == "HTTPS")
        return UpstreamKind::HttpsConnect;
    if (upper == "SOCKS4")
        return UpstreamKind::Socks4;
    if (upper == "SOCKS5")
        return UpstreamKind::Socks5;
    return std::nullopt;
}

std::string BasicAuthorization(const std::string& user, const std::string& password)
{
    return "Basic " + Base64Encode(user + ":" + password);
}

std::string ForwardHead(const FrontRequest& request, const ProxyServer* httpProxy)
{
    const ForwardRequest& forward = request.forward;
    const std::string authority =
        request.target.port == 80
            ? (request.target.kind == Target::Kind::Ipv6 ? "[" + request.target.host + "]"
                                                         : request.target.host)
            : request.target.Authority();
    std::string head = forward.method + " " +
                       (httpProxy ? "http://" + authority + forward.path : forward.path) + " " +
                       forward.version + "\r\n";
    bool host = false;
    for (const auto& [name, value] : forward.headers) {
        host = host || HeaderIs(name, "Host");
        head += name + ": " + value + "\r\n";
    }
    if (!host)
        head += "Host: " + authority + "\r\n";
    head += "Connection: close\r\n";
    if (httpProxy && (!httpProxy->user.empty() || !httpProxy->password.empty()))
        head += "Proxy-Authorization: " + BasicAuthorization(httpProxy->user, httpProxy->password) +
                "\r\n";
    return head + "\r\n";
}

UpstreamHandshake::UpstreamHandshake(UpstreamKind kind, const ProxyServer& upstream,
                                     const FrontRequest& request)
    : kind_(kind)
    , upstream_(upstream)
    , request_(request)
{
}

// Silence while waiting for the answer to a request already sent counts as Unanswered. Silence at
// Start or during the SOCKS5 method or password steps counts as Broken.
AttemptFailure UpstreamHandshake::SilenceFailure() const
{
    switch (phase_) {
    case Phase::HttpAnswer:
    case Phase::Socks4Answer:
    case Phase::Socks5Answer:
    case Phase::ForwardAnswer:
        return AttemptFailure::Unanswered;
    case Phase::Start:
    case Phase::Socks5Method:
    case Phase::Socks5Auth:
        break;
    }
    return AttemptFailure::Broken;
}

UpstreamHandshake::Step UpstreamHandshake::Fail(AttemptFailure failure, std::string why)
{
    failure_ = failure;
    why_ = std::move(why);
    return Step::Failed;
}

UpstreamHandshake::Step UpstreamHandshake::Feed(std::string& in)
{
    const Target& target = request_.target;
    Step step = Step::NeedMore;
    switch (phase_) {
    case Phase::Start:
        switch (kind_) {
        case UpstreamKind::Http:
            // An HTTP upstream carries a plain request itself, so no CONNECT is sent for it.
            if (!request_.tunnel) {
                out_ = ForwardHead(request_, &upstream_);
                if (HasBody(request_.forward))
                    return Step::Open;
                phase_ = Phase::ForwardAnswer;
                return Step::NeedMore;
            }
            // A tunnel through an HTTP upstream uses the same CONNECT as an HTTPS one.
            [[fallthrough]];
        case UpstreamKind::HttpsConnect:
            out_ = "CONNECT " + target.Authority() + " HTTP/1.1\r\nHost: " + target.Authority() +
                   "\r\n";
            if (!upstream_.user.empty() || !upstream_.password.empty())
                out_ += "Proxy-Authorization: " +
                        BasicAuthorization(upstream_.user, upstream_.password) + "\r\n";
            out_ += "\r\n";
            phase_ = Phase::HttpAnswer;
            return Step::NeedMore;
        case UpstreamKind::Socks4:
            // The SOCKS4 request has only an IPv4 field; a name goes through the 4a form below.
            if (target.kind == Target::Kind::Ipv6)
                return Fail(AttemptFailure::Refused, "SOCKS4 cannot reach an IPv6 address");
            out_ = {0x04, 0x01};
            AppendPort(out_, target.port);
            // SOCKS4a: 0.0.0.1 says that the name follows the user id.
            AppendIpv4(out_, target.kind == Target::Kind::Ipv4 ? target.ipv4 : 1);
            // The user id always ends with a NUL, and the name, also NUL-terminated, follows it
            // only for Kind::Name.
            out_ += upstream_.user;
            out_ += '\0';
            if (target.kind == Target::Kind::Name) {
                out_ += target.host;
                out_ += '\0';
            }
            phase_ = Phase::Socks4Answer;
            return Step::NeedMore;
        case UpstreamKind::Socks5:
            // SOCKS5 gives each of these a one-byte length, so 255 is the most it can carry.
            if (upstream_.user.size() > 255 || upstream_.password.size() > 255)
                return Fail(AttemptFailure::NeedPassword,
                            "user name or password too long for SOCKS5");
            // Without credentials only "no authentication" is offered; with them, both it and
            // user/password are offered.
            out_ = upstream_.user.empty() && upstream_.password.empty()
                       ? std::string{0x05, 0x01, 0x00}
                       : std::string{0x05, 0x02, 0x00, 0x02};
            phase_ = Phase::Socks5Method;
            return Step::NeedMore;
        }
        break;
    case Phase::ForwardAnswer:
        return FeedForwardAnswer(in);
    case Phase::HttpAnswer:
        step = FeedHttpConnect(in);
        break;
    case Phase::Socks4Answer:
        step = FeedSocks4(in);
        break;
    case Phase::Socks5Method:
    case Phase::Socks5Auth:
    case Phase::Socks5Answer:
        step = FeedSocks5(in);
        break;
    }
    // This is reached only after a tunnel handshake opens, because ForwardAnswer and the forwarded
    // body case return earlier. So a plain request's head is appended once, to travel inside the
    // tunnel.
    if (step == Step::Open && !request_.tunnel)
        out_ += ForwardHead(request_, nullptr);
    return step;
}

UpstreamHandshake::Step UpstreamHandshake::FeedHttpConnect(std::string& in)
{
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        // Fails early once five bytes are not "HTTP/", without waiting for the size limit.
        if (in.size() > kMaxAnswerHead || (in.size() >= 5 && !in.starts_with("HTTP/")))
            return Fail(AttemptFailure::Broken, "not an HTTP answer to CONNECT");
        return Step::NeedMore;
    }
    // In "HTTP/1.1 200 OK" the status code sits at bytes 9 to 11, after the space at byte 8.
    if (!in.starts_with("HTTP/1.") || in.size() < 12 || in[8] != ' ')
        return Fail(AttemptFailure::Broken, "not an HTTP answer to CONNECT");
    const std::string status = in.substr(9, 3);
    // Only the answer head is removed; any bytes after it stay in `in`.
    in.erase(0, end + 4);
    // Any 2xx status opens the tunnel.
    if (status[0] == '2')
        return Step::Open;
    if (status == "407")
        return Fail(AttemptFailure::NeedPassword, "proxy wants a password (HTTP 407)");
    return Fail(AttemptFailure::Refused, "proxy refused the tunnel (HTTP " + status + ")");
}

// `in` is only inspected here, never consumed, so the whole answer stays in place.
UpstreamHandshake::Step UpstreamHandshake::FeedForwardAnswer(const std::string& in)
{
    const std::size_t lineEnd = in.find("\r\n");
    // A short answer with no line end waits as long as it matches the start of "HTTP/1.". For
    // example, "HTT" waits and "XYZ" fails. Twelve bytes or a line end trigger the full check.
    if (in.size() < 12 && lineEnd == std::string::npos)
        return in.empty() ||
                       std::string_view("HTTP/1.").starts_with(std::string_view(in).substr(0, 7))
                   ? Step::NeedMore
                   : Fail(AttemptFailure::Broken, "not an HTTP answer");
    if (!in.starts_with("HTTP/1.") || in.size() < 12 || in[8] != ' ')
        return Fail(AttemptFailure::Broken, "not an HTTP answer");
    // Only 407 fails; every other status, error statuses included, counts as Open.
    if (in.compare(9, 3, "407") == 0)
        return Fail(AttemptFailure::NeedPassword, "proxy wants a password (HTTP 407)");
    return Step::Open;
}

UpstreamHandshake::Step UpstreamHandshake::FeedSocks4(std::string& in)
{
    // The SOCKS4 reply is always 8 bytes; a version byte of 0 or 4 is accepted.
    if (in.size() < 8)
        return Step::NeedMore;
    const auto version = static_cast<unsigned char>(in[0]);
    const auto code = static_cast<unsigned char>(in[1]);
    in.erase(0, 8);
    if (version != 0x00 && version != 0x04)
        return Fail(AttemptFailure::Broken, "not a SOCKS4 answer");
    if (code == 0x5A)
        return Step::Open;
    return Fail(AttemptFailure::Refused,
                "proxy refused the tunnel (SOCKS4 reply " + std::to_string(code) + ")");
}

// Builds the SOCKS5 connect request in `out_`. A name's length takes one byte, and ParseAuthority
// limits names to 255 characters.
void UpstreamHandshake::SendSocks5Connect()
{
    const Target& target = request_.target;
    out_ = {0x05, 0x01, 0x00};
    switch (target.kind) {
    case Target::Kind::Ipv4:
        out_ += char(0x01);
        AppendIpv4(out_, target.ipv4);
        break;
    case Target::Kind::Name:
        out_ += char(0x03);
        out_ += static_cast<char>(target.host.size());
        out_ += target.host;
        break;
    case Target::Kind::Ipv6:
        out_ += char(0x04);
        out_.append(reinterpret_cast<const char*>(target.ipv6), 16);
        break;
    }
    AppendPort(out_, target.port);
    phase_ = Phase::Socks5Answer;
}

UpstreamHandshake::Step UpstreamHandshake::FeedSocks5(std::string& in)
{
    const bool hasCredentials = !upstream_.user.empty() || !upstream_.password.empty();
    // Every case returns, so each call handles only the current phase; a reply that arrives
    // together with the next one is left in `in`.
    for (;;) {
        switch (phase_) {
        case Phase::Socks5Method: {
            if (in.size() < 2)
                return Step::NeedMore;
            const auto version = static_cast<unsigned char>(in[0]);
            const auto method = static_cast<unsigned char>(in[1]);
            in.erase(0, 2);
            if (version != 0x05)
                return Fail(AttemptFailure::Broken, "not a SOCKS5 answer");
            if (method == 0x00) {
                SendSocks5Connect();
                return Step::NeedMore;
            }
            if (method == 0x02) {
                // This is the user/password subnegotiation, with one-byte lengths that the Start
                // check kept to 255.
                out_ = {0x01, static_cast<char>(upstream_.user.size())};
                out_ += upstream_.user;
                out_ += static_cast<char>(upstream_.password.size());
                out_ += upstream_.password;
                phase_ = Phase::Socks5Auth;
                return Step::NeedMore;
            }
            // A refusal of every method means a password is needed only when none was offered;
            // with credentials, it is Broken.
            if (method == 0xFF && !hasCredentials)
                return Fail(AttemptFailure::NeedPassword, "proxy wants a password (SOCKS5)");
            return Fail(AttemptFailure::Broken, "SOCKS5 method " + std::to_string(method));
        }
        case Phase::Socks5Auth:
            if (in.size() < 2)
                return Step::NeedMore;
            if (in[1] != 0x00) {
                in.erase(0, 2);
                return Fail(AttemptFailure::NeedPassword,
                            "proxy refused the user name and password");
            }
            in.erase(0, 2);
            SendSocks5Connect();
            return Step::NeedMore;
        case Phase::Socks5Answer: {
            // Five bytes are needed to read the address type and, for a name, its length byte.
            if (in.size() < 5)
                return Step::NeedMore;
            const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
            if (bytes[0] != 0x05)
                return Fail(AttemptFailure::Broken, "not a SOCKS5 answer");
            if (bytes[1] != 0x00) {
                // dante refuses the connect, not the credentials step, for a wrong password
                // (it answers that step with success), so only "not allowed" says password.
                const auto code = bytes[1];
                return Fail(code == 0x02 && hasCredentials ? AttemptFailure::NeedPassword
                                                           : AttemptFailure::Refused,
                            "proxy refused the tunnel (SOCKS5 reply " + std::to_string(code) + ")");
            }
            std::size_t length = 0;
            // The reply length is 4 header bytes, then the address, then 2 port bytes: 4+4+2=10
            // for IPv4, 4+1+len+2 for a name, and 4+16+2=22 for IPv6.
            switch (bytes[3]) {
            case 0x01:
                length = 10;
                break;
            case 0x03:
                length = 7 + bytes[4];
                break;
            case 0x04:
                length = 22;
                break;
            default:
                return Fail(AttemptFailure::Broken, "SOCKS5 answer with a bad address type");
            }
            if (in.size() < length)
                return Step::NeedMore;
            // Only the reply is consumed; any later bytes belong to the tunnel.
            in.erase(0, length);
            return Step::Open;
        }
        default:
            // Feed calls this function only in the three SOCKS5 phases, so this case covers any
            // other.
            return Fail(AttemptFailure::Broken, "out of step");
        }
    }
}

} // namespace tessival::serve
