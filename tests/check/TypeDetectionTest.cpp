/*
 * Tests the type detection state machine and the helpers beside it. Feed plays a scripted list of
 * events into a TypeDetection: SOCKS5 and SOCKS4 greeting results, a slow SOCKS5 greeting, the
 * HTTP due time, and finished tries with their verdicts. At the start and after each event it
 * collects whatever TakeStartable hands out. The table test then checks the types started and
 * their order, the decided type or failure reason, and that detection is Over with nothing left to
 * start. Smaller tests pin when a SOCKS4 greeting is wanted, how raw greeting answers are
 * classified, and the SOCKS4 request bytes.
 */
#include "check/TypeDetection.h"

#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace tessival {
namespace {

// Builds a failing verdict. The status defaults to NotConnected, which every failure here uses
// except the password case.
CheckVerdict Failed(CheckFailure failure, std::string reason,
                    ProxyStatus status = ProxyStatus::NotConnected)
{
    return CheckVerdict{status, failure, std::move(reason)};
}

const CheckVerdict kWorks{ProxyStatus::Working, CheckFailure::None, "", 0.2};
const CheckVerdict kNeedsPassword =
    Failed(CheckFailure::NeedsPassword, "needs a password", ProxyStatus::NeedPassword);
const CheckVerdict kClosed = Failed(CheckFailure::NoAnswer, "no answer: the connection closed");
const CheckVerdict kTimedOut = Failed(CheckFailure::TimedOut, "timed out");
const CheckVerdict kRefused = Failed(CheckFailure::Refused, "refused");

// Each greeting result gets its own event type so SOCKS5 and SOCKS4 stay distinct inside one
// variant.
struct Greet5 {
    Greeting greeting;
};
struct Greet4 {
    Greeting greeting;
};
// Slow5 and Due carry no data; they only mark a moment in the sequence.
struct Slow5 {};
struct Due {};
struct Try {
    std::string type;
    CheckVerdict verdict;
};
using Event = std::variant<Greet5, Greet4, Slow5, Due, Try>;

// Feeds the events in turn; returns every type started, in the order they were handed out.
std::vector<std::string> Feed(TypeDetection& detection, const std::vector<Event>& events)
{
    std::vector<std::string> started;
    // take runs once before any event and once after each, so types startable from the opening
    // state are counted too.
    const auto take = [&] {
        for (const std::string_view type : detection.TakeStartable())
            started.emplace_back(type);
    };
    take();
    for (const Event& event : events) {
        // Both greeting events pass kRefused as the verdict that goes with them.
        if (const auto* g = std::get_if<Greet5>(&event))
            detection.Socks5Greeted(g->greeting, kRefused);
        else if (std::holds_alternative<Slow5>(event))
            detection.Socks5Slow();
        else if (std::holds_alternative<Due>(event))
            detection.HttpDue();
        else if (const auto* g4 = std::get_if<Greet4>(&event))
            detection.Socks4Greeted(g4->greeting, kRefused);
        else
            detection.Tried(std::get<Try>(event).type, std::get<Try>(event).verdict);
        take();
    }
    return started;
}

TEST(TypeDetectionRules, EachTypeIsSettledOnItsOwnEvidence)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> started;
        std::string decided; // empty: none
        std::string reason;  // when none
    };
    const CheckVerdict refusedGet =
        Failed(CheckFailure::ProxyRefused, "proxy refused the request (HTTP 403)");
    const CheckVerdict refusedTunnel =
        Failed(CheckFailure::ProxyRefused, "proxy refused the tunnel (HTTP 403)");
    const CheckVerdict notSocks5 = Failed(CheckFailure::NotAProxy, "not a SOCKS5 proxy");
    // Each row gives the events, the types expected to start in order, the decided type or empty,
    // and the failure reason when none is decided. A reason lists each type's failure and groups
    // types that failed alike. When every type failed the same way, it shrinks to that one reason
    // in parentheses, as with a refused port or a silent address.
    const std::vector<Case> cases = {
        {"an HTTP proxy silent to the greeting is checked as HTTP soon after",
         {Due{}, Try{"HTTP", kWorks}},
         {"HTTP"},
         "HTTP",
         ""},
        {"an HTTP proxy that reads lines answers the greeting: HTTP at once",
         {Greet5{Greeting::Http}, Try{"HTTP", kWorks}},
         {"HTTP"},
         "HTTP",
         ""},
        {"an HTTP proxy that asks for a password is settled by it",
         {Due{}, Try{"HTTP", kNeedsPassword}},
         {"HTTP"},
         "HTTP",
         ""},
        {"a SOCKS5 server that answered is checked, HTTP is not",
         {Greet5{Greeting::Answered}, Due{}, Try{"SOCKS5", kWorks}},
         {"SOCKS5"},
         "SOCKS5",
         ""},
        {"a SOCKS5 server that wants a password is SOCKS5",
         {Greet5{Greeting::Answered}, Try{"SOCKS5", kNeedsPassword}},
         {"SOCKS5"},
         "SOCKS5",
         ""},
        {"SOCKS4 and HTTP wait for SOCKS5 to fail",
         {Greet5{Greeting::Answered}, Greet4{Greeting::Answered}, Try{"SOCKS5", notSocks5},
          Try{"SOCKS4", kWorks}},
         {"SOCKS5", "SOCKS4", "HTTP"},
         "SOCKS4",
         ""},
        {"a busy server of both answers SOCKS4 first, yet is SOCKS5",
         {Greet4{Greeting::Answered}, Greet5{Greeting::Answered}, Try{"SOCKS5", kWorks}},
         {"SOCKS5"},
         "SOCKS5",
         ""},
        {"a SOCKS4 server long silent to the greeting is checked without it",
         {Greet4{Greeting::Answered}, Slow5{}, Try{"SOCKS4", kWorks}},
         {"SOCKS4"},
         "SOCKS4",
         ""},
        {"a SOCKS4-only server",
         {Greet5{Greeting::Other}, Greet4{Greeting::Answered}, Try{"HTTP", kClosed},
          Try{"SOCKS4", kWorks}},
         {"HTTP", "SOCKS4"},
         "SOCKS4",
         ""},
        {"an HTTP proxy that refuses plain requests is tried with CONNECT",
         {Greet5{Greeting::Http}, Try{"HTTP", refusedGet}, Try{"HTTPS", kWorks}},
         {"HTTP", "HTTPS"},
         "HTTPS",
         ""},
        {"an HTTP proxy that fails both ways",
         {Greet5{Greeting::Http}, Try{"HTTP", refusedGet}, Try{"HTTPS", refusedTunnel}},
         {"HTTP", "HTTPS"},
         "",
         "no type worked (SOCKS5, SOCKS4: answers HTTP; HTTP: proxy refused the request (HTTP "
         "403); HTTPS: proxy refused the tunnel (HTTP 403))"},
        {"every type failed, each says how",
         {Greet5{Greeting::Other}, Greet4{Greeting::Silent}, Try{"HTTP", refusedGet},
          Try{"HTTPS", refusedTunnel}},
         {"HTTP", "HTTPS"},
         "",
         "no type worked (SOCKS5: no SOCKS5 answer; SOCKS4: timed out; HTTP: proxy refused the "
         "request (HTTP 403); HTTPS: proxy refused the tunnel (HTTP 403))"},
        {"a refused port is said once",
         {Greet5{Greeting::Unreachable}, Greet4{Greeting::Unreachable}, Try{"HTTP", kRefused}},
         {"HTTP"},
         "",
         "no type worked (refused)"},
        {"a silent address costs one timeout and is said once",
         {Due{}, Greet5{Greeting::Silent}, Greet4{Greeting::Silent}, Try{"HTTP", kTimedOut}},
         {"HTTP"},
         "",
         "no type worked (timed out)"},
        {"types that failed alike are named together",
         {Greet5{Greeting::Other}, Greet4{Greeting::Other}, Try{"HTTP", kClosed}},
         {"HTTP"},
         "",
         "no type worked (SOCKS5: no SOCKS5 answer; SOCKS4: no SOCKS4 answer; HTTP, HTTPS: no "
         "answer: the connection closed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh detection for each row, so rows share no state.
        TypeDetection detection;
        EXPECT_EQ(Feed(detection, c.events), c.started);
        EXPECT_TRUE(detection.Over());
        EXPECT_EQ(detection.Decided(), !c.decided.empty());
        if (detection.Decided())
            EXPECT_EQ(detection.Type(), c.decided);
        else
            EXPECT_EQ(detection.FailureReason(), c.reason);
        // After the last event nothing may remain to start, decided or not.
        EXPECT_TRUE(detection.TakeStartable().empty());
    }
}

// SOCKS4's greeting is held back while SOCKS5 may still work and is wanted once SOCKS5 fails.
// After it is answered, SOCKS4 and then HTTP become startable.
TEST(TypeDetectionRules, SOCKS4IsAskedOnlyOnceSOCKS5Failed)
{
    TypeDetection detection;
    Feed(detection, {Greet5{Greeting::Answered}});
    EXPECT_FALSE(detection.WantsSocks4Greeting());
    detection.Tried("SOCKS5", Failed(CheckFailure::NotAProxy, "not a SOCKS5 proxy"));
    EXPECT_TRUE(detection.WantsSocks4Greeting());
    detection.Socks4Greeted(Greeting::Answered);
    EXPECT_FALSE(detection.WantsSocks4Greeting());
    EXPECT_EQ(detection.TakeStartable(), (std::vector<std::string_view>{"SOCKS4", "HTTP"}));
}

// A verify-string miss on HTTP still shows the peer speaks HTTP, so HTTPS remains to try and
// detection is not over.
TEST(TypeDetectionRules, NotOverWhileATypeMayStillWork)
{
    TypeDetection detection;
    Feed(detection, {Greet5{Greeting::Other}, Greet4{Greeting::Other}});
    EXPECT_FALSE(detection.Over()); // HTTP is still running
    detection.Tried("HTTP", Failed(CheckFailure::StringMissing, "verify string missing"));
    EXPECT_FALSE(detection.Over()); // it answered HTTP: CONNECT may work
    EXPECT_EQ(detection.TakeStartable(), std::vector<std::string_view>{"HTTPS"});
}

TEST(TypeDetectionRules, AnswersTellASocksServer)
{
    struct Case {
        std::string bytes;
        std::optional<Greeting> socks5;
        std::optional<Greeting> socks4;
    };
    // nullopt means the bytes cannot tell yet: empty input for both, a lone zero byte for SOCKS4,
    // and "HTT" for SOCKS5, which could still grow into an HTTP status line. Byte 5 first is a
    // SOCKS5 answer whichever method follows. A zero byte followed by either of the two status
    // bytes shown is a SOCKS4 answer.
    const std::vector<Case> cases = {
        {"", std::nullopt, std::nullopt},
        {std::string("\x05\x00", 2), Greeting::Answered, Greeting::Other},
        {std::string("\x05\x02", 2), Greeting::Answered, Greeting::Other},
        {std::string("\x00\x5a\x00\x50\x7f\x00\x00\x01", 8), Greeting::Other, Greeting::Answered},
        {std::string("\x00\x5b", 2), Greeting::Other, Greeting::Answered},
        {std::string("\x00", 1), Greeting::Other, std::nullopt}, // SOCKS4 not told yet
        {"HTTP/1.1 400 Bad Request\r\n", Greeting::Http, Greeting::Other},
        {"HTT", std::nullopt, Greeting::Other}, // SOCKS5's not told yet
        {"HTX", Greeting::Other, Greeting::Other},
        {"SSH-2.0-OpenSSH\r\n", Greeting::Other, Greeting::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifySocks5Answer(c.bytes), c.socks5) << c.bytes;
        EXPECT_EQ(ClassifySocks4Answer(c.bytes), c.socks4) << c.bytes;
    }
}

TEST(TypeDetectionRules, Socks4RequestNamesTheTarget)
{
    EXPECT_EQ(Socks4Request(0x7f000001, 8080, {}),
              std::string("\x04\x01\x1f\x90\x7f\x00\x00\x01\x00", 9));
    EXPECT_EQ(Socks4Request(0, 80, "example.test"),
              std::string("\x04\x01\x00\x50\x00\x00\x00\x01\x00", 9) + "example.test" + '\0');
}

} // namespace
} // namespace tessival
