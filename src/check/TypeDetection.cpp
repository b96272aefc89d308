#include "check/TypeDetection.h"

#include <algorithm>

namespace tessival {

namespace {

constexpr std::size_t kSocks5 = 0;
constexpr std::size_t kSocks4 = 1;
constexpr std::size_t kHttp = 2;
constexpr std::size_t kHttps = 3;

std::size_t IndexOf(std::string_view type)
{
    const auto at = std::find(kDetectionOrder.begin(), kDetectionOrder.end(), type);
    return static_cast<std::size_t>(at - kDetectionOrder.begin());
}

// The address answered the request as an HTTP proxy, only not with the page: CONNECT may still
// get through.
bool SpokeHttp(const CheckVerdict& verdict)
{
    switch (verdict.failure) {
    case CheckFailure::ProxyRefused:
    case CheckFailure::PageStatus:
    case CheckFailure::StringMissing:
    case CheckFailure::AltersPage:
    case CheckFailure::FailsTarget:
    case CheckFailure::TargetTimedOut:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string Socks4Request(std::uint32_t address, std::uint16_t port, std::string_view host)
{
    // SOCKS4a: an address 0.0.0.x (x not 0) says the host's name follows the user id.
    const std::uint32_t target = host.empty() ? address : 1;
    std::string request{"\x04\x01", 2};
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xff);
    for (int shift = 24; shift >= 0; shift -= 8)
        request += static_cast<char>((target >> shift) & 0xff);
    request += '\0'; // no user id
    if (!host.empty()) {
        request += host;
        request += '\0';
    }
    return request;
}

std::optional<Greeting> ClassifySocks5Answer(std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    if (bytes.front() == '\x05')
        return Greeting::Answered;
    constexpr std::string_view kStatusLine = "HTTP/";
    const std::size_t shared = std::min(bytes.size(), kStatusLine.size());
    if (bytes.substr(0, shared) != kStatusLine.substr(0, shared))
        return Greeting::Other;
    if (shared < kStatusLine.size())
        return std::nullopt;
    return Greeting::Http;
}

std::optional<Greeting> ClassifySocks4Answer(std::string_view bytes)
{
    if (bytes.size() < 2)
        return bytes.empty() || bytes[0] == '\x00' || bytes[0] == '\x04'
                   ? std::nullopt
                   : std::optional<Greeting>(Greeting::Other);
    // Reply version 0 (some servers send 4) and a code from 90 to 93.
    const auto code = static_cast<unsigned char>(bytes[1]);
    const bool version = bytes[0] == '\x00' || bytes[0] == '\x04';
    return version && code >= 90 && code <= 93 ? Greeting::Answered : Greeting::Other;
}

TypeDetection::TypeDetection() = default;

void TypeDetection::Fail(std::size_t type, std::string reason)
{
    TypeState& state = types_[type];
    if (state.state == State::Failed || state.state == State::Worked)
        return;
    state.state = State::Failed;
    state.reason = std::move(reason);
}

void TypeDetection::Greeted(std::size_t type, Greeting greeting, const CheckVerdict& failure,
                            std::string_view other)
{
    TypeState& state = types_[type];
    switch (greeting) {
    case Greeting::Answered:
        state.greeted = true;
        break;
    case Greeting::Http:
        // An HTTP proxy: neither SOCKS version is spoken at this port.
        answeredHttp_ = true;
        Fail(kSocks5, "answers HTTP");
        Fail(kSocks4, "answers HTTP");
        break;
    case Greeting::Other:
        Fail(type, std::string(other));
        break;
    case Greeting::Silent:
        Fail(type, "timed out");
        break;
    case Greeting::Unreachable:
        Fail(type, failure.reason.empty() ? std::string("could not connect") : failure.reason);
        break;
    }
    Release();
}

void TypeDetection::Socks5Greeted(Greeting greeting, const CheckVerdict& failure)
{
    Greeted(kSocks5, greeting, failure, "no SOCKS5 answer");
}

void TypeDetection::Socks4Greeted(Greeting greeting, const CheckVerdict& failure)
{
    Greeted(kSocks4, greeting, failure, "no SOCKS4 answer");
}

// A SOCKS5 server that answered is checked at once; SOCKS4, which most of them speak too, only
// once SOCKS5 failed, or once SOCKS5's greeting met a long silence (a SOCKS4 server may wait for
// a whole request of its own). Not sooner: a busy server that speaks both may answer the SOCKS4
// request first, and SOCKS5 is the type to keep.
void TypeDetection::Release()
{
    if (types_[kSocks5].greeted && types_[kSocks5].state == State::Waiting)
        types_[kSocks5].state = State::Startable;
    const bool socks5Out =
        types_[kSocks5].state == State::Failed || (socks5Slow_ && !types_[kSocks5].greeted);
    if (types_[kSocks4].greeted && types_[kSocks4].state == State::Waiting && socks5Out)
        types_[kSocks4].state = State::Startable;
    // HTTP waits for a SOCKS5 server that answered to fail first.
    const bool httpOut =
        types_[kSocks5].state == State::Failed || (httpDue_ && !types_[kSocks5].greeted);
    if (types_[kHttp].state == State::Waiting && httpOut)
        types_[kHttp].state = State::Startable;
}

void TypeDetection::HttpDue()
{
    httpDue_ = true;
    Release();
}

void TypeDetection::Socks5Slow()
{
    socks5Slow_ = true;
    Release();
}

bool TypeDetection::WantsSocks4Greeting() const
{
    return !Over() && !answeredHttp_ && types_[kSocks4].state == State::Waiting &&
           !types_[kSocks4].greeted && types_[kSocks5].state == State::Failed;
}

void TypeDetection::Tried(std::string_view type, const CheckVerdict& verdict)
{
    const std::size_t at = IndexOf(type);
    if (at >= types_.size() || types_[at].state != State::Running)
        return;
    if (verdict.Working() || verdict.status == ProxyStatus::NeedPassword) {
        types_[at].state = State::Worked;
        if (!decided_)
            decided_ = at;
        return;
    }
    const std::string reason = verdict.reason.empty() ? std::string("failed") : verdict.reason;
    Fail(at, reason);
    if (at == kHttp) {
        // CONNECT is HTTP too: an address that did not answer HTTP would not answer it either.
        if (SpokeHttp(verdict))
            types_[kHttps].state = State::Startable;
        else
            Fail(kHttps, reason);
    }
    Release();
}

std::vector<std::string_view> TypeDetection::TakeStartable()
{
    std::vector<std::string_view> startable;
    if (Over())
        return startable;
    for (std::size_t i = 0; i < types_.size(); ++i) {
        if (types_[i].state != State::Startable)
            continue;
        types_[i].state = State::Running;
        ++tries_;
        startable.push_back(kDetectionOrder[i]);
    }
    return startable;
}

bool TypeDetection::Over() const
{
    return decided_ || std::all_of(types_.begin(), types_.end(), [](const TypeState& state) {
               return state.state == State::Failed;
           });
}

std::string TypeDetection::FailureReason() const
{
    // Types that failed the same way share one mention: "SOCKS5, SOCKS4: refused".
    std::vector<std::pair<std::string, std::string>> groups; // reason, types
    for (std::size_t i = 0; i < types_.size(); ++i) {
        if (types_[i].state != State::Failed)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == types_[i].reason; });
        if (group == groups.end())
            groups.emplace_back(types_[i].reason, std::string(kDetectionOrder[i]));
        else
            group->second += ", " + std::string(kDetectionOrder[i]);
    }
    if (groups.empty())
        return std::string(kNoTypeWorked);
    if (groups.size() == 1)
        return std::string(kNoTypeWorked) + " (" + groups.front().first + ")";
    std::string reason = std::string(kNoTypeWorked) + " (";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0)
            reason += "; ";
        reason += groups[i].second + ": " + groups[i].first;
    }
    return reason + ")";
}

} // namespace tessival
