/*
 * Ties the database options of the option registry to the four option groups stored in the
 * database: trust, history, refresh and serve. Each group's field list must cover the registry's
 * database options exactly once. The man page must name each option, and each group's
 * default-constructed struct must print the registry's default text. The round trip sets every
 * field to a non-default value through SetBound, saves it, reopens the store and loads it again.
 * Rows written raw, bypassing the rules, must fall back to the defaults when loaded.
 */
#include "core/OptionRegistry.h"
#include "history/HistoryOptions.h"
#include "serve/ServeOptions.h"
#include "store/OpenStore.h"
#include "store/RefreshOptions.h"
#include "store/TrustOptions.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace tessival {
namespace {

// Every database option of the registry, with the library binding it.
std::map<std::string_view, std::string> BoundNames()
{
    // Maps each option name to its group. emplace returning false flags a name bound by two
    // groups.
    std::map<std::string_view, std::string> names;
    const auto add = [&names](auto fields, const char* library) {
        for (const auto& field : fields)
            EXPECT_TRUE(names.emplace(field.name, library).second) << field.name;
    };
    add(TrustOptionFields(), "trust");
    add(HistoryOptionFields(), "history");
    add(RefreshOptionFields(), "refresh");
    add(serve::ServeOptionFields(), "serve");
    return names;
}

TEST(OptionDatabaseTest, EveryDatabaseOptionIsBoundOnce)
{
    const auto bound = BoundNames();
    std::size_t databaseOptions = 0;
    for (const OptionSpec& spec : OptionRegistry()) {
        if (spec.home != OptionHome::Database)
            continue;
        ++databaseOptions;
        EXPECT_TRUE(bound.contains(spec.name)) << spec.name;
    }
    // With every database option found among the bound names and the two counts equal, no name is
    // bound that the registry does not list as a database option.
    EXPECT_EQ(bound.size(), databaseOptions);
}

// The man page names every database option; the serve options' paragraphs give the registry's
// default.
TEST(OptionDatabaseTest, TheManPageNamesEveryDatabaseOption)
{
    std::ifstream file(TESSIVAL_MAN_PAGE);
    std::string page{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(page.empty()) << TESSIVAL_MAN_PAGE;
    // As it reads: roff's escaped hyphens plain, lines run together.
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at))
        page.erase(at, 1);
    // With newlines turned into spaces, a ".TP" line followed by a ".B" line becomes ".TP .B".
    std::replace(page.begin(), page.end(), '\n', ' ');
    for (const OptionSpec& spec : OptionRegistry()) {
        if (spec.home != OptionHome::Database)
            continue;
        // The whole name, not the start of a longer one.
        std::size_t at = page.find(spec.name);
        // A hit followed by a letter, digit or '-' belongs to a longer name, so the search moves
        // on to the next hit.
        while (at != std::string::npos && at + spec.name.size() < page.size() &&
               (std::isalnum(static_cast<unsigned char>(page[at + spec.name.size()])) ||
                page[at + spec.name.size()] == '-'))
            at = page.find(spec.name, at + 1);
        EXPECT_NE(at, std::string::npos) << spec.name;
        if (at == std::string::npos || !spec.name.starts_with("serve."))
            continue;
        // Only the first entry of the serve section is used as the search start. The name, padded
        // with spaces, is then found from there, and its paragraph runs up to the next ".TP".
        const std::size_t entry = page.find(".TP .B", page.find(".SH SERVE OPTIONS"));
        const std::size_t own = page.find(" " + std::string(spec.name) + " ", entry);
        ASSERT_NE(own, std::string::npos) << spec.name;
        const std::string paragraph = page.substr(own, page.find(".TP", own) - own);
        const std::string defaultText =
            spec.defaultText.empty() ? std::string("\"\"") : std::string(spec.defaultText);
        EXPECT_NE(paragraph.find("default " + defaultText), std::string::npos)
            << spec.name << ": " << paragraph;
    }
}

template <typename Options>
void ExpectDefaults(std::span<const BoundOption<Options>> fields)
{
    // A default-constructed struct must print, field by field, the registry's default text for
    // that option.
    const Options defaults;
    for (const auto& field : fields)
        EXPECT_EQ(BoundText(field, defaults), OptionNamed(field.name).defaultText) << field.name;
}

TEST(OptionDatabaseTest, DefaultsAreTheStructsDefaults)
{
    ExpectDefaults(TrustOptionFields());
    ExpectDefaults(HistoryOptionFields());
    ExpectDefaults(RefreshOptionFields());
    ExpectDefaults(serve::ServeOptionFields());
}

// Sets every bound option to a value other than its default, by the registry's rule.
template <typename Options>
Options Changed(std::span<const BoundOption<Options>> fields,
                const std::map<std::string_view, std::string>& texts)
{
    Options options;
    for (const auto& field : fields) {
        // texts.at throws if an option has no test value, so a newly bound option cannot be left
        // untested.
        const auto refusal = SetBound(field, options, texts.at(field.name));
        EXPECT_EQ(refusal, std::nullopt) << field.name;
    }
    // At least one field must differ from the default, or the round trip would prove nothing.
    EXPECT_NE(options, Options{});
    return options;
}

TEST(OptionDatabaseTest, OptionsRoundTripThroughTheDatabase)
{
    test::TempDir home;
    const auto caFile = home.Write("ca.pem", "pem");
    const std::map<std::string_view, std::string> texts = {
        {"check.end-to-end", "off"},
        {"check.judge-url", "http://127.0.0.1:1/a https://127.0.0.1:2/"},
        {"check.country-database", caFile.string()},
        {"check.ca-file", caFile.string()},
        {"check.target-url", "https://127.0.0.1:3/t"},
        {"check.target-string", "a text with spaces"},
        {"check.target-status", "599"},
        {"check.detect-type", "off"},
        {"check.retries", "10"},
        {"check.remove-after-failures", "1000"},
        {"history.keep-checks", "1"},
        {"history.keep-days", "3650"},
        {"check.best-by", "reliability"},
        {"download.disable-after-failures", "0"},
        {"download.max-entries-per-page", "100000000"},
        {"check.recheck-hours", "8760"},
        {"timed-check.download-first", "on"},
        {"serve.listen", "0.0.0.0:9"},
        {"serve.filter", "all"},
        {"serve.types", "SOCKS5,HTTP"},
        {"serve.pick", "score"},
        {"serve.user", "me"},
        {"serve.password-file", caFile.string()},
        {"serve.idle-timeout", "90s"},
        {"serve.max-failures", "1000000"},
        {"serve.max-connections", "100000"},
        {"serve.max-sessions", "1"},
        {"serve.rotate", "connection"},
        {"serve.session-minutes", "1440"},
        {"serve.recheck-minutes", "1"},
        {"serve.admin-listen", "127.0.0.1:9877"},
        {"serve.admin-token-file", caFile.string()},
        {"serve.users-file", caFile.string()},
        {"serve.cluster", "redis://127.0.0.1:6390/2"},
    };
    const TrustOptions trust = Changed(TrustOptionFields(), texts);
    const HistoryOptions history = Changed(HistoryOptionFields(), texts);
    const RefreshOptions refresh = Changed(RefreshOptionFields(), texts);
    const serve::ServeOptions serving = Changed(serve::ServeOptionFields(), texts);

    std::string note;
    {
        auto store = OpenStore(home.Path(), note);
        ASSERT_TRUE(store) << note;
        ASSERT_TRUE(SaveTrustOptions(*store, trust));
        ASSERT_TRUE(SaveHistoryOptions(*store, history));
        ASSERT_TRUE(SaveRefreshOptions(*store, refresh));
        ASSERT_TRUE(serve::SaveServeOptions(*store, serving));
    }
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    EXPECT_EQ(LoadTrustOptions(*store), trust);
    EXPECT_EQ(LoadHistoryOptions(*store), history);
    EXPECT_EQ(LoadRefreshOptions(*store), refresh);
    EXPECT_EQ(serve::LoadServeOptions(*store), serving);
    // Each stored row is the exact text that was given, so "90s" is kept as typed and not turned
    // into a number.
    for (const auto& [name, value] : ReadOptionRows(*store))
        EXPECT_EQ(value, texts.at(name)) << name;
}

TEST(OptionDatabaseTest, RowsTheRulesRefuseKeepTheDefault)
{
    test::TempDir home;
    std::string note;
    auto store = OpenStore(home.Path(), note);
    ASSERT_TRUE(store) << note;
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"check.end-to-end", "maybe"},
        {"check.target-status", "99"},
        {"check.retries", "11"},
        {"check.best-by", "fastest"},
        {"check.recheck-hours", "0"},
        {"serve.listen", "localhost:80"},
        {"serve.types", "HTTP,FTP"},
        {"serve.pick", "Round-Robin"},
        {"serve.idle-timeout", "25h"},
        {"serve.max-connections", "0"},
        {"serve.max-sessions", "1000001"},
        {"serve.rotate", "sometimes"},
        {"serve.admin-listen", "127.0.0.1"},
        {"check.country-database", "/no/such.mmdb"},
    };
    // WriteOptionRows stores the texts as they are, without the rules. Each load then refuses the
    // text and keeps the field's default.
    ASSERT_TRUE(WriteOptionRows(*store, rows));
    TrustOptions expectedTrust;
    // A file that went away since it was set is still the option: the run says it is missing.
    expectedTrust.countryDatabase = "/no/such.mmdb";
    EXPECT_EQ(LoadTrustOptions(*store), expectedTrust);
    EXPECT_EQ(LoadHistoryOptions(*store), HistoryOptions{});
    EXPECT_EQ(LoadRefreshOptions(*store), RefreshOptions{});
    EXPECT_EQ(serve::LoadServeOptions(*store), serve::ServeOptions{});
}

} // namespace
} // namespace tessival
