/*
 * Checks the option registry's entries, against themselves and against the settings file. The
 * entries must be unique and complete, and an option has a token exactly when it lives in the
 * settings file. ReadSettingsOption and WriteSettingsOption move one option's value between an
 * OptionValue and the SettingsOptions groups. ParseOption checks a typed text against the option's
 * rule and leaves the value unchanged when it refuses. The round trip changes one option, applies
 * it to an AppState, encodes the state, finds the value at its token, then decodes and re-encodes
 * to the same bytes. Further tests check the bounds of the rules, the apply functions and
 * CopySettingsFileOptions.
 */
#include "core/OptionRegistry.h"

#include "core/AppState.h"
#include "core/SettingsFile.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <vector>

namespace tessival {
namespace {

bool InSettingsFile(const OptionSpec& spec)
{
    return spec.home == OptionHome::SettingsFile;
}

TEST(OptionRegistryTest, EachOptionIsDescribedOnceAndSettingsOptionsHaveTheirToken)
{
    std::set<std::string_view> names;
    std::set<int> tokens;
    for (const OptionSpec& spec : OptionRegistry()) {
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        EXPECT_FALSE(spec.help.empty()) << spec.name;
        // FindOptionSpec must return the registry's own entry, not a copy.
        EXPECT_EQ(FindOptionSpec(spec.name), &spec);
        const bool bound = !std::holds_alternative<std::monostate>(spec.field);
        // An option is bound to a field exactly when it lives in the settings file, and the same
        // holds for having a nonzero token.
        EXPECT_EQ(bound, InSettingsFile(spec)) << spec.name;
        EXPECT_EQ(spec.token != 0, InSettingsFile(spec)) << spec.name;
        if (InSettingsFile(spec)) {
            EXPECT_TRUE(tokens.insert(spec.token).second) << spec.name;
        }
        // Choice and Word options need at least one choice, since OtherValue picks one of them.
        if (spec.type == OptionType::Choice || spec.type == OptionType::Word) {
            EXPECT_FALSE(spec.choices.empty()) << spec.name;
        }
    }
    // Tokens 16 to 34 of the file are its options; 35 on the check resources.
    EXPECT_EQ(tokens, (std::set<int>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                     32, 33, 34}));
    EXPECT_EQ(FindOptionSpec("check.nothing"), nullptr);
}

TEST(OptionRegistryTest, SettingsDefaultsAreTheGroupsDefaults)
{
    const SettingsOptions defaults;
    for (const OptionSpec& spec : OptionRegistry()) {
        if (InSettingsFile(spec)) {
            // Formatting the value read from the default-constructed groups must give the
            // registry's default text.
            EXPECT_EQ(FormatOption(spec, ReadSettingsOption(spec, defaults)), spec.defaultText)
                << spec.name;
        }
    }
}

// The held value at each settings option's token, as the file writes it.
std::string TokenAt(const std::vector<std::string>& words, int token)
{
    // Token 22 is a settings text, "length text": the words after it shift by one.
    const std::size_t index = static_cast<std::size_t>(token - 1) + (token > 22 ? 1 : 0);
    return token == 22 ? words.at(index + 1) : words.at(index);
}

// A value other than the default that passes the option's rule, as typed.
std::string OtherValue(const OptionSpec& spec)
{
    switch (spec.type) {
    case OptionType::Flag:
        // Flags flip. Numbers take the top of their range, which is assumed to differ from the
        // default. Choices take the first choice, or the last when the first is the default.
        return spec.defaultText == "on" ? "off" : "on";
    case OptionType::Unsigned:
    case OptionType::Seconds:
        return std::to_string(spec.range.max);
    case OptionType::Choice:
    case OptionType::Word:
        return std::string(spec.choices.front() == spec.defaultText ? spec.choices.back()
                                                                    : spec.choices.front());
    case OptionType::Address:
        return "127.0.0.2";
    case OptionType::Text:
        break;
    }
    // Text options, and any type the switch does not handle, get "other".
    return "other";
}

TEST(OptionRegistryTest, SettingsOptionsRoundTripThroughTheFileAtTheirToken)
{
    for (const OptionSpec& spec : OptionRegistry()) {
        if (!InSettingsFile(spec))
            continue;
        SCOPED_TRACE(spec.name);
        AppState state;
        SettingsOptions options = CollectSettingsOptions(state);
        OptionValue value = ReadSettingsOption(spec, options);
        // The value is changed through the same parser that the command line uses, so it also
        // checks that OtherValue passes the rule.
        ASSERT_EQ(ParseOption(spec, OtherValue(spec), value), std::nullopt);
        WriteSettingsOption(spec, options, value);
        ApplySettingsOptions(state, options, state.doc.ActiveChecks());
        // Encoding the whole state checks that the value travels from the options into the state
        // and then into the file.
        const std::string bytes = EncodeSettings(state);

        std::vector<std::string> words;
        std::istringstream split(bytes);
        for (std::string word; split >> word;)
            words.push_back(word);
        // Word and Text options are written as their text, everything else as its number.
        const std::string held = spec.type == OptionType::Word || spec.type == OptionType::Text
                                     ? value.text
                                     : std::to_string(value.number);
        EXPECT_EQ(TokenAt(words, spec.token), held);

        AppState reloaded;
        ASSERT_TRUE(DecodeSettings(bytes, reloaded));
        EXPECT_EQ(ReadSettingsOption(spec, CollectSettingsOptions(reloaded)), value);
        // Re-encoding the decoded state must give the same bytes, so decoding loses nothing.
        EXPECT_EQ(EncodeSettings(reloaded), bytes);
    }
}

struct Boundary {
    std::string_view name;
    std::string text;
    bool taken;
    std::string refusal; // begins so when refused
};

TEST(OptionRegistryTest, RulesTakeTheirBoundsAndRefuseBeyond)
{
    // Each case gives the start of the refusal message, since the text may go on after it. The
    // cases include the range ends, one step past them, and texts in the wrong case or with a
    // leading space.
    const Boundary cases[] = {
        {"timed-check.interval", "10", true, ""},
        {"timed-check.interval", "9", false, "Please enter an integer between 10 and 99999."},
        {"timed-check.interval", "100000", false, "Please enter an integer between 10 and 99999."},
        {"check.threads", "20000", true, ""},
        {"check.threads", "0", false, "Please enter an integer between 1 and 20000."},
        {"check.threads", "20001", false, "Please enter an integer between 1 and 20000."},
        {"check.threads", "many", false, "Please enter a positive integer."},
        {"check.best-count", "38", true, ""},
        {"check.best-count", "39", false, "Please enter an integer between 1 and 38."},
        {"download.connect-timeout", "599", true, ""},
        {"download.connect-timeout", "600", false, "Please enter an integer between 1 and 599."},
        {"download.timeout", "1800", false, "Please enter an integer between 1 and 1799."},
        {"download.threads", "200", false, "Please enter an integer between 1 and 199."},
        {"download.proxy-port", "65535", true, ""},
        {"download.proxy-port", "0", false, "Please enter an integer between 1 and 65535."},
        {"download.proxy-address", "0.0.0.0", false, "Please enter an IPv4 address"},
        {"download.default-type", "socks5", true, ""},
        {"download.default-type", "SOCKS", false,
         "Please enter HTTP, HTTPS, FTP, SOCKS4 or SOCKS5."},
        {"download.use-proxy", "Yes", true, ""},
        {"download.use-proxy", "maybe", false, "Please enter on or off."},
        {"scan.connect-timeout", "1", true, ""},
        {"scan.connect-timeout", "600", false, "Please enter an integer between 1 and 599."},
        {"scan.threads", "501", false, "Please enter an integer between 1 and 500."},
        {"timed-check.proxies", "working", true, ""},
        {"timed-check.proxies", "Working", false, "Please enter all, working or not-working."},
        {"startup.run-at-login", "yes", false, "Please enter on or off."},
        {"check.end-to-end", "off", true, ""},
        {"check.end-to-end", "yes", false, "check.end-to-end takes on or off"},
        {"check.target-status", "100", true, ""},
        {"check.target-status", "600", false,
         "check.target-status takes an HTTP status from 100 to 599"},
        {"check.retries", "0", true, ""},
        {"check.retries", "11", false, "check.retries takes a whole number from 0 to 10"},
        {"history.keep-checks", "0", false, "history.keep-checks takes a whole number from 1"},
        {"history.keep-days", "3650", true, ""},
        {"check.best-by", "fastest", false, "check.best-by takes time or reliability"},
        {"download.disable-after-failures", "1001", false,
         "download.disable-after-failures takes a whole number from 0 to 1000"},
        {"check.recheck-hours", "8760", true, ""},
        {"check.recheck-hours", " 6", false, "check.recheck-hours takes a whole number"},
        {"serve.pick", "score", true, ""},
        {"serve.max-connections", "100001", false, "serve.max-connections takes a whole number"},
        {"serve.max-sessions", "1000000", true, ""},
        {"serve.max-sessions", "0", false, "serve.max-sessions takes a whole number from 1"},
        {"serve.rotate", "connection", true, ""},
        {"serve.rotate", "Request", false, "serve.rotate takes request or connection"},
        {"serve.filter", "any", false, "serve.filter takes all, working or not-working"},
        {"serve.session-minutes", "1441", false, "serve.session-minutes takes a whole number"},
    };
    for (const Boundary& c : cases) {
        const OptionSpec* spec = FindOptionSpec(c.name);
        ASSERT_NE(spec, nullptr) << c.name;
        // The value is set beforehand so the test can tell whether a refused parse changed it.
        OptionValue value{.number = 7, .text = "kept"};
        const auto refusal = ParseOption(*spec, c.text, value);
        EXPECT_EQ(!refusal, c.taken) << c.name << " " << c.text;
        if (refusal) {
            EXPECT_TRUE(refusal->starts_with(c.refusal)) << *refusal;
            // A refused text must leave both the number and the text unchanged.
            EXPECT_EQ(value, (OptionValue{.number = 7, .text = "kept"})) << c.name;
        }
    }
}

// Every number's rule takes its bounds and refuses one beyond each, whatever the option.
TEST(OptionRegistryTest, EveryNumberRuleHasTightBounds)
{
    for (const OptionSpec& spec : OptionRegistry()) {
        if (spec.type != OptionType::Unsigned && spec.type != OptionType::Seconds)
            continue;
        SCOPED_TRACE(spec.name);
        OptionValue value;
        EXPECT_EQ(ParseOption(spec, std::to_string(spec.range.min), value), std::nullopt);
        EXPECT_EQ(ParseOption(spec, std::to_string(spec.range.max), value), std::nullopt);
        if (spec.range.min > 0) {
            // Below a minimum of 0 there is no value to try, because the range is unsigned.
            EXPECT_NE(ParseOption(spec, std::to_string(spec.range.min - 1), value), std::nullopt);
        }
        // Widening to 64 bits keeps max + 1 from wrapping to 0 when max is the largest 32-bit
        // value.
        EXPECT_NE(ParseOption(spec, std::to_string(std::uint64_t{spec.range.max} + 1), value),
                  std::nullopt);
        // What the command line takes, the owner keeps.
        if (spec.accepts) {
            ASSERT_EQ(ParseOption(spec, std::to_string(spec.range.max), value), std::nullopt);
            EXPECT_TRUE(OptionAccepts(spec, value));
            ASSERT_EQ(ParseOption(spec, std::to_string(spec.range.min), value), std::nullopt);
            EXPECT_TRUE(OptionAccepts(spec, value));
        }
    }
}

TEST(OptionRegistryTest, AcceptRulesKeepTheValueInForceOnlyWhereTheOwnerRefuses)
{
    DownloadOptions download;
    // 600000 ms and 0 threads are refused, so the current 5000 and 10 remain, while 1799999 is
    // taken. The proxy address and port, both 0, are not in the expected value, so the fields keep
    // their defaults.
    DownloadOptions offered{.connectTimeoutMs = 600000,
                            .downloadTimeoutMs = 1799999,
                            .threads = 0,
                            .defaultProxyType = "any text",
                            .useProxy = 1,
                            .proxyAddress = 0,
                            .proxyPort = 0};
    ApplyDownloadOptions(download, offered);
    EXPECT_EQ(download, (DownloadOptions{.connectTimeoutMs = 5000,
                                         .downloadTimeoutMs = 1799999,
                                         .threads = 10,
                                         .defaultProxyType = "any text",
                                         .useProxy = 1}));

    ScanOptions scan;
    // 100 ms is refused but 101 is taken, and 500 threads are taken but 501 refused. Each field is
    // judged on its own, so one field being refused does not stop the other from changing.
    ApplyScanOptions(scan, {.connectTimeoutMs = 100, .threads = 500});
    EXPECT_EQ(scan, (ScanOptions{.connectTimeoutMs = 5000, .threads = 500}));
    ApplyScanOptions(scan, {.connectTimeoutMs = 101, .threads = 501});
    EXPECT_EQ(scan, (ScanOptions{.connectTimeoutMs = 101, .threads = 500}));

    // The check options take every value as it comes, 0 and out of the dialog's range included.
    CheckOptions check;
    const CheckOptions odd{.connectTimeoutMs = 0,
                           .checkTimeoutMs = 0xFFFFFFFFu,
                           .threads = 0,
                           .autoSetBrowserProxy = -1,
                           .autoDeleteNotWorking = 7,
                           .autoSelectBest = 1,
                           .bestCount = 39};
    ApplyCheckOptions(check, odd);
    EXPECT_EQ(check, odd);
    CTessivalDoc doc;
    doc.SetCheckOptions(odd, {});
    EXPECT_EQ(doc.GetCheckOptions(), odd);
}

TEST(OptionRegistryTest, CopyTakesEverySettingsFileOptionAndNothingElse)
{
    SettingsOptions from;
    for (const OptionSpec& spec : OptionRegistry()) {
        if (!InSettingsFile(spec))
            continue;
        OptionValue value = ReadSettingsOption(spec, from);
        ASSERT_EQ(ParseOption(spec, OtherValue(spec), value), std::nullopt) << spec.name;
        WriteSettingsOption(spec, from, value);
    }
    // These two are set outside the settings-file options, to show that the copy leaves them out.
    from.general.minimizeAtStart = 1;
    from.general.runAtStartup = 1;

    SettingsOptions into;
    CopySettingsFileOptions(from, into);
    SettingsOptions expected = from;
    // into starts from defaults, so the fields that were not copied stay at 0.
    expected.general.minimizeAtStart = 0; // kept by the profile and the start-up entry
    expected.general.runAtStartup = 0;
    EXPECT_EQ(into, expected);
    // Guards against a copy that changes nothing passing only because both sides are still at
    // their defaults.
    EXPECT_NE(into, SettingsOptions{});
}

} // namespace
} // namespace tessival
