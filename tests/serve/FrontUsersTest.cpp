/*
 * Tests the front's users file and the per-user limits: parsing lines of USER:PASSWORD followed by
 * key=value limits, checking passwords against hashed or clear entries, admitting a file user
 * through FrontReader with route words that carry the user's types, and keeping request,
 * connection and byte limits in UserCounters. Each test builds its own parsed users or counters,
 * so no state passes between tests.
 */
#include "serve/FrontUsers.h"

#include "serve/Base64.h"
#include "serve/FrontReader.h"
#include "serve/UserCounters.h"

#include <gtest/gtest.h>

namespace tessival::serve {
namespace {

using namespace std::chrono_literals;

TEST(FrontUsersTest, LinesLimitsAndRefusals)
{
    std::string error;
    std::vector<std::string> warnings;
    // The text mixes a comment line, a blank line, a CRLF-ended line and an LF-ended one. Alice's
    // password is stored as a hash, bob's as clear text, which gives the single warning checked
    // below.
    const auto users = FrontUsers::Parse("# front users\n\n"
                                         "alice:" +
                                             HashUserPassword("wonder") +
                                             " requests-per-minute=5 types=http,socks5\r\n"
                                             "bob:plain connections=2 bytes-per-month=1000\n",
                                         error, warnings);
    ASSERT_TRUE(users) << error;
    ASSERT_EQ(users->All().size(), 2u);
    const FrontUser& alice = *users->Find("alice");
    EXPECT_TRUE(alice.hashed);
    EXPECT_EQ(alice.limits.requestsPerMinute, 5u);
    EXPECT_EQ(alice.limits.types, (std::vector<std::string>{"http", "socks5"}));
    EXPECT_EQ(users->Find("bob")->limits.connections, 2u);
    EXPECT_EQ(users->Find("bob")->limits.bytesPerMonth, 1000u);
    ASSERT_EQ(warnings.size(), 1u); // bob's clear password
    EXPECT_NE(warnings[0].find("bob"), std::string::npos);

    EXPECT_EQ(users->Check("alice", "wonder"), &alice);
    EXPECT_EQ(users->Check("alice", "wonder"), &alice); // the remembered digest
    EXPECT_EQ(users->Check("alice", "wondeR"), nullptr);
    EXPECT_EQ(users->Check("bob", "plain"), users->Find("bob"));
    EXPECT_EQ(users->Check("bob", "plai"), nullptr);
    EXPECT_EQ(users->Check("carol", "plain"), nullptr);

    const struct {
        const char* text;
        const char* why;
    } kBad[] = {
        {"alice\n", "line 1: not USER:PASSWORD"},
        {"a:b\nal-ice:x\n", "line 2: a user name cannot hold"},
        {"a:b rpm=5\n", "not a limit: rpm=5"},
        {"a:b requests-per-minute=five\n", "not a limit"},
        {"a:b\na:c\n", "listed twice"},
    };
    for (const auto& bad : kBad) {
        error.clear();
        EXPECT_FALSE(FrontUsers::Parse(bad.text, error, warnings)) << bad.text;
        EXPECT_NE(error.find(bad.why), std::string::npos) << bad.text << ": " << error;
    }
    // This stored string never matches the empty password.
    EXPECT_FALSE(MatchesUserHash("$pbkdf2-sha512$0$AAAA$AAAA", ""));
    // UserLine writes limits in the same key=value form Parse reads, with types joined by commas
    // and no spaces.
    EXPECT_EQ(UserLine("u", "H", {.requestsPerMinute = 3, .types = {"HTTP", "SOCKS5"}}),
              "u:H requests-per-minute=3 types=HTTP,SOCKS5");
}

// A users-file user logs in with route words after the name; the words carry the user's types.
TEST(FrontUsersTest, FrontAdmitsUsersOfTheFile)
{
    std::string error;
    std::vector<std::string> warnings;
    const auto users = FrontUsers::Parse("alice:pw types=SOCKS5\n", error, warnings);
    ASSERT_TRUE(users);
    // No fixed name or password, only a pointer to the parsed users, so logins are checked against
    // the file; `users` must outlive every reader built from it.
    const FrontCredentials credentials{{}, {}, &*users};
    const auto request = [&](const std::string& login) {
        FrontReader reader(4096, credentials);
        std::string in = "GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Proxy-Authorization: Basic " +
                         Base64Encode(login) + "\r\n\r\n";
        std::string out;
        const FrontReader::Step step = reader.Feed(in, out);
        return std::make_pair(step, reader.Request());
    };
    // The login is split into the user alice and the words session-s1; the request points at
    // alice's entry, and its words take allowedTypes from her types=SOCKS5.
    const auto [step, admitted] = request("alice-session-s1:pw");
    ASSERT_EQ(step, FrontReader::Step::Ready);
    ASSERT_NE(admitted.user, nullptr);
    EXPECT_EQ(admitted.user->name, "alice");
    EXPECT_EQ(admitted.words.session, "s1");
    EXPECT_EQ(admitted.words.allowedTypes, std::vector<std::string>{"SOCKS5"});
    EXPECT_EQ(request("alice:wrong").first, FrontReader::Step::Close);
    // A name missing from the file is closed even with a password some user has.
    EXPECT_EQ(request("mallory-session-s1:pw").first, FrontReader::Step::Close);
}

TEST(UserCountersTest, LimitsHoldPerMinuteMonthAndConnection)
{
    using WallClock = UserCounters::WallClock;
    FrontUser user{"alice", "x", false, {.requestsPerMinute = 5, .connections = 1}};
    UserCounters counters;
    // A whole number of minutes after the clock's epoch, so +10s and +60s fall in consecutive
    // minutes.
    const WallClock::time_point minute{std::chrono::minutes(29000000)};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(counters.Request(user, minute + 10s).admitted) << i;
    // Ten seconds into the minute, a sixth request passes requestsPerMinute=5; retryAfter is the
    // 50 seconds left (60 − 10).
    const LimitVerdict sixth = counters.Request(user, minute + 10s);
    EXPECT_FALSE(sixth.admitted);
    EXPECT_EQ(sixth.retryAfter, 50u);
    EXPECT_TRUE(counters.Request(user, minute + 60s).admitted); // the next minute
    // Other instances' count wins when it is higher.
    EXPECT_FALSE(counters.Request(user, minute + 61s, {.minuteRequests = 6}).admitted);
    // Six admitted (five, then one in the next minute) and two refused, one of them by the higher
    // outside count.
    EXPECT_EQ(counters.All().at("alice").requests, 6u);
    EXPECT_EQ(counters.All().at("alice").limited, 2u);

    // With connections=1 a second open is refused until CloseConnection releases the first.
    EXPECT_TRUE(counters.OpenConnection(user).admitted);
    EXPECT_FALSE(counters.OpenConnection(user).admitted);
    counters.CloseConnection("alice");
    EXPECT_TRUE(counters.OpenConnection(user).admitted);

    FrontUser metered{"bob", "x", false, {.bytesPerMonth = 1000}};
    // At 999 of 1000 bytes a request still passes; at 1000 it is refused, with a wait longer than
    // a minute and at most 31 days.
    counters.AddBytes("bob", 999, minute);
    EXPECT_TRUE(counters.Request(metered, minute).admitted);
    counters.AddBytes("bob", 1, minute);
    const LimitVerdict spent = counters.Request(metered, minute);
    EXPECT_FALSE(spent.admitted);
    EXPECT_GT(spent.retryAfter, 60u);
    EXPECT_LE(spent.retryAfter, 31u * 24 * 3600);
}

} // namespace
} // namespace tessival::serve
