#include "check/TypeDetection.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tessival {
namespace {

CheckVerdict Failed(CheckFailure failure, std::string reason)
{
    return CheckVerdict{ProxyStatus::NotConnected, failure, std::move(reason)};
}

const CheckVerdict kWorks{ProxyStatus::Working, CheckFailure::None, "", 0.2};

// Runs a detection whose tries end as `outcomes` say, in turn; returns the types tried.
std::vector<std::string> Tried(TypeDetection& detection, FirstAnswer answer,
                               const std::vector<CheckVerdict>& outcomes,
                               const CheckVerdict& firstFailure = {})
{
    detection.Sniffed(answer, firstFailure);
    std::vector<std::string> tried;
    for (const CheckVerdict& outcome : outcomes) {
        const auto next = detection.Next();
        if (!next)
            break;
        tried.emplace_back(*next);
        detection.Tried(outcome);
    }
    return tried;
}

TEST(TypeDetectionRules, TheFirstAnswerChoosesTheTypesTriedInOrderUntilOneWorks)
{
    const CheckVerdict notAProxy = Failed(CheckFailure::NotAProxy, "not a proxy");
    const CheckVerdict noAnswer = Failed(CheckFailure::NoAnswer, "no answer");
    struct Case {
        FirstAnswer answer;
        std::vector<CheckVerdict> outcomes;
        std::vector<std::string> tried;
        std::string decided; // empty: none
    };
    const std::vector<Case> cases = {
        {FirstAnswer::Socks5, {kWorks}, {"SOCKS5"}, "SOCKS5"},
        {FirstAnswer::Socks5, {notAProxy, kWorks}, {"SOCKS5", "SOCKS4"}, "SOCKS4"},
        {FirstAnswer::Http, {kWorks}, {"HTTP"}, "HTTP"},
        {FirstAnswer::Http,
         {Failed(CheckFailure::ProxyRefused, "refused GET"), kWorks},
         {"HTTP", "HTTPS"},
         "HTTPS"},
        {FirstAnswer::Other, {noAnswer, kWorks}, {"SOCKS4", "HTTP"}, "HTTP"},
        {FirstAnswer::Other,
         {notAProxy, notAProxy, notAProxy, kWorks},
         {"SOCKS4", "HTTP", "HTTPS"},
         ""},
    };
    for (const Case& c : cases) {
        TypeDetection detection;
        EXPECT_EQ(Tried(detection, c.answer, c.outcomes), c.tried);
        EXPECT_EQ(detection.Decided(), !c.decided.empty());
        if (detection.Decided()) {
            EXPECT_EQ(detection.Type(), c.decided);
        }
        EXPECT_FALSE(detection.Next()); // over either way
    }
}

TEST(TypeDetectionRules, AnAddressThatRefusesOrStaysSilentEndsTheSearch)
{
    // At the first connection: nothing is tried at all.
    for (const FirstAnswer answer : {FirstAnswer::Unreachable, FirstAnswer::Silent}) {
        TypeDetection detection;
        EXPECT_TRUE(
            Tried(detection, answer, {kWorks}, Failed(CheckFailure::Refused, "refused")).empty());
        EXPECT_FALSE(detection.Decided());
        EXPECT_EQ(detection.FailureReason(), "no type worked (refused)");
    }
    // During a try: the types after it are not tried.
    for (const CheckFailure failure : {CheckFailure::Refused, CheckFailure::ConnectTimeout,
                                       CheckFailure::ConnectFailed, CheckFailure::TimedOut}) {
        TypeDetection detection;
        EXPECT_EQ(Tried(detection, FirstAnswer::Socks5, {Failed(failure, "gone"), kWorks}),
                  std::vector<std::string>{"SOCKS5"});
        EXPECT_FALSE(detection.Decided());
        EXPECT_EQ(detection.FailureReason(), "no type worked (SOCKS5: gone)");
    }
}

TEST(TypeDetectionRules, FirstBytesTellSocks5FromHttp)
{
    struct Case {
        std::string bytes;
        std::optional<FirstAnswer> answer;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {std::string("\x05\x00", 2), FirstAnswer::Socks5},
        {std::string("\x05\xff", 2), FirstAnswer::Socks5},
        {"HTTP/1.1 400 Bad Request\r\n", FirstAnswer::Http},
        {"HTT", std::nullopt}, // not yet told
        {"HTX", FirstAnswer::Other},
        {std::string("\x00\x5b", 2), FirstAnswer::Other}, // a SOCKS4 reply
        {"SSH-2.0-OpenSSH\r\n", FirstAnswer::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyFirstAnswer(c.bytes), c.answer) << c.bytes;
}

} // namespace
} // namespace tessival
